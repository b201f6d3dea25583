// Fuzzes the reader of a gauge plugin's child process: no bytes may crash
// it, hang it or make it read past what arrived; it gives whole replies or
// refuses. The input is fed in two pieces split at its first byte's value,
// as a socket may deliver it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gauges/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = size == 0 ? 0 : data[0] % size;
  gauges::wire::ReplyReader reader;
  try {
    reader.feed(bytes.substr(0, split));
    while (reader.next()) {
    }
    reader.feed(bytes.substr(split));
    while (reader.next()) {
    }
  } catch (const gauges::wire::ProtocolError& e) {
    if (std::string_view(e.what()).empty()) std::abort();
  }
  return 0;
}
