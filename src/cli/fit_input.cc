/*
 * Turns the overrides and the points' texts into the fit's input, and every standard exception on
 * the way into a FitInputError. The self-discharge boxes go into the state first, because
 * convertFitTexts is handed that state afterwards; after a failure the state may hold part of
 * them.
 */
#include "cli/fit_input.h"

#include <optional>

#include "cli/controls.h"
#include "core/fit/fit_texts.h"
#include "core/model/settings.h"
#include "core/text/numtext.h"
#include "core/text/visible_text.h"

namespace cli {

namespace {

// The first override of that name wins, then the setting's default; a name that is no setting
// gives an empty text.
std::string boxText(const std::vector<Override>& overrides, std::string_view name) {
  for (const Override& o : overrides)
    if (o.name == name) return o.text;
  const std::optional<model::settings::Key> key = model::settings::find(name);
  return key ? std::string(model::settings::row(*key).defaultText) : std::string();
}

}  // namespace

fit::FitInput fitInputOf(const std::vector<Override>& overrides,
                         const formats::points_file::Points& points, bool rowsAreLines,
                         model::engine::State& s) {
  // The row being converted, to name its line with the conversion's
  // message.
  std::optional<std::size_t> row;
  try {
    storeSelfDischargeBoxes(s, overrides);
    const fit::FitTexts texts{points.texts, boxText(overrides, "inpApproxFocus"),
                              boxText(overrides, "inpApproxAccuracy"),
                              boxText(overrides, "inpMaxApproxErr")};
    return fit::convertFitTexts(texts, ".", s, &row);
  } catch (const text::numtext::ConversionError& e) {
    // Zero means no place to name, as when a self-discharge box fails before any row is begun.
    // Rows count from 0, so row 2 of a session's grid reads "points row 3: ", while a file's row
    // takes its number from `lines`, which must then have an entry for it.
    const int line = !row ? 0 : rowsAreLines ? points.lines[*row] : static_cast<int>(*row) + 1;
    // The whole text, NUL bytes and all, with control characters visible.
    const std::string where = rowsAreLines ? "line " : "points row ";
    throw FitInputError((line > 0 ? where + std::to_string(line) + ": " : "") +
                        text::visible_text::visibleText(e.message()));
  } catch (const std::exception& e) {
    throw FitInputError(text::visible_text::visibleText(e.what()));
  }
}

}  // namespace cli
