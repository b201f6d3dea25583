// Fuzzes the study readers: no study file or results table may crash, hang
// or hit undefined behaviour. An accepted study has a cell for every column
// of every scenario; an accepted table reads back the same from what it
// writes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/formats/study.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  try {
    const formats::study::Study s =
        formats::study::readStudy(content, "f", [](std::string_view name) {
          return name == "inpsTempDC" || name == "inpsLoadDCbias" || name == "M_ADC";
        });
    if (s.cells.empty()) std::abort();
    for (const auto& row : s.cells)
      if (row.size() != s.columns.size()) std::abort();
    static_cast<void>(formats::study::studyHash(s));
  } catch (const formats::study::StudyError&) {
  }
  try {
    const formats::study::Results r = formats::study::readResults(content, "r");
    const formats::study::Results again =
        formats::study::readResults(formats::study::resultsCsv(r), "r");
    if (again.rows != r.rows || again.columns != r.columns || again.hash != r.hash) std::abort();
    static_cast<void>(formats::study::resultsJson(r));
  } catch (const formats::study::StudyError&) {
  }
  return 0;
}
