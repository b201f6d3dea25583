// The words a report gives beside its pictures: the one accuracy line the
// tool prints after a run's listing, and for each warning what it means and
// what to try. The figures and the warnings' own texts come from the
// accuracy module; this only puts them into sentences.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/formats/study.h"
#include "core/model/accuracy.h"

namespace report::report_text {

// "gauge error: largest +21.6 points at 81.8 d, final +21.6, gauge never
// reads empty; 1 warning". Errors in percentage points with one decimal.
std::string accuracyLine(const model::accuracy::Tracker& tracker);

// The converter as a run set it up, for the clipping advice.
struct Converter {
  long double rsense = 1;   // V/CA
  long double bits = 10;    // resolution, full scale 2^bits
  long double offset = 0;   // steps
  long double gainPct = 0;  // %
  // The current whose code reaches full scale, CA.
  long double fullScaleCurrent() const;
};

// What a warning means and what to try, in a sentence or two each.
// `largestCurrentCA` is the largest magnitude of the current the run drew,
// where known: with it, the clipping advice names the sense resistor that
// would have kept it below full scale.
std::string warningAdvice(const model::accuracy::Warning& warning, const Converter& converter,
                          std::optional<long double> largestCurrentCA);

// A study's results in a few lines for the terminal: a row per scenario
// (at most `maxRows`, then how many more) with its settings, how it ended
// and its largest gauge error, and which scenario did best and worst.
// `settingColumns` are the study's own columns, in its order.
std::vector<std::string> studySummary(const formats::study::Results& results,
                                      const std::vector<std::string>& settingColumns,
                                      std::size_t maxRows = 12);

// The SHA-256 of a file's bytes in lower-case hex, or none when it cannot
// be read.
std::optional<std::string> fileSha256(const std::string& path);

}  // namespace report::report_text
