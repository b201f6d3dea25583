/*
 * Converts typed cells to numbers and stores them in the model, then lets fitInput() build the
 * search's input from that same model, so the points must be stored first.
 */
#include "core/fit/fit_texts.h"

#include "core/numeric/numeric.h"
#include "core/text/numtext.h"

namespace fit {

namespace {

using numeric::Ext;

}  // namespace

FitInput convertFitTexts(const FitTexts& texts, std::string_view separator, State& s,
                         std::optional<std::size_t>* row) {
  const auto value = [separator](const std::string& text) {
    return Ext(text::numtext::textToNumber(text, separator));
  };
  for (std::size_t r = 0; r < texts.points.size(); ++r) {
    // Set before the cells convert, so that after a throw the caller can still tell which row
    // failed.
    if (row) *row = r;
    const auto& cells = texts.points[r];
    s.xySet[r].percent = numeric::toDouble(value(cells[2]));
    s.xySet[r].days = numeric::toDouble(value(cells[1]));
    s.xySet[r].temperature = numeric::toDouble(value(cells[0]));
  }
  if (row) row->reset();
  // A typed 20 becomes 0.2; maxErr below is not scaled.
  const double focus = numeric::toDouble(value(texts.focus) * Ext(0.01L));
  const double step = numeric::toDouble(value(texts.accuracy) * Ext(0.01L));
  const double maxErr = numeric::toDouble(value(texts.maxErr));
  return fitInput(s, focus, maxErr, step);
}

}  // namespace fit
