// Fuzzes the protocol parser: no input may crash, hang or hit undefined
// behaviour; a refusal is a ProtocolError naming a line; and an accepted
// protocol expands into segments whose ends never go back in time. The
// seeds hold the simulation users' wording (C/N, spelled-out units,
// remarks in parentheses) and the steps refused for want of a voltage.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/formats/protocol.h"
#include "core/model/schedule.h"
#include "core/numeric/numeric.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  formats::protocol::Protocol parsed;
  try {
    parsed = formats::protocol::parse(text, {1.5L});
  } catch (const formats::protocol::ProtocolError& e) {
    if (e.line() < 1) std::abort();
    return 0;
  }
  if (parsed.items.empty() || parsed.expandedSteps < 1) std::abort();

  formats::protocol::Source source(parsed);
  try {
    long double start = 0;
    model::schedule::Segment segment;
    for (int n = 0; n < 1000 && source.next(start, segment); ++n) {
      if (segment.until == model::schedule::SegmentEnd::AtTime) {
        if (segment.end < start) std::abort();
        start = segment.end;
      }
    }
  } catch (const numeric::FloatingPointError&) {
    // A sum of durations beyond the extended range.
  }
  return 0;
}
