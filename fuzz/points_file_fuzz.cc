// Fuzzes the points-file reader: no input may crash, hang or hit undefined
// behaviour; what it accepts is at most 20 points, each from a numbered line,
// and every refusal names a line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/formats/points_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  for (const bool complete : {true, false}) {
    try {
      const formats::points_file::Points points =
          formats::points_file::parsePoints(content, complete);
      if (!complete || points.count < 0 || points.count > model::engine::kFitPoints) std::abort();
      for (int r = 0; r < model::engine::kFitPoints; ++r)
        if ((points.lines[static_cast<std::size_t>(r)] > 0) != (r < points.count)) std::abort();
    } catch (const formats::points_file::ReadError& e) {
      if (e.line() < 1) std::abort();
    }
  }
  return 0;
}
