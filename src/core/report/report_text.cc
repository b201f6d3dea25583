/*
 * Turns a tracker's figures, a single warning or a study's table of results into text for a
 * reader. The two number formatters at the top shape the figures: one always shows a sign for a
 * nonzero result, the other trims to what a reader needs. The clipping advice solves the
 * converter's full-scale formula twice, once for the run's own sense resistor and once for a
 * resistor of 1 V/CA, to find which value would have fitted the current. No call leaves state
 * behind for the next.
 */
#include "core/report/report_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/report/report_plot.h"
#include "core/text/file_digest.h"

namespace report::report_text {

namespace {

// One decimal for errors of a point or more, enough decimals for smaller
// ones to show their first two digits.
std::string signedPoints(long double value) {
  // The size alone picks the decimals, so an error and its negative get the same precision: 21.64
  // gives "+21.6", 0.256 gives "+0.26" and -0.0123 gives "-0.012". Below 0.1 the precision stays
  // at three decimals, so 0.0003 comes out as a plain "0.000".
  const long double magnitude = std::fabs(value);
  const int decimals = magnitude >= 1 ? 1 : magnitude >= 0.1L ? 2 : 3;
  const std::string text = model::accuracy::fixedText(value, decimals, ".");
  // A zero that rounds from below reads "-0.0": no sign for nothing.
  if (text.find_first_not_of("-0.") == std::string::npos) return text.substr(text[0] == '-');
  // Only the plus has to be added; a negative value brings its minus from the formatted text.
  return value > 0 ? "+" + text : text;
}

// A number for a reader: four significant digits, no exponent below 1e9.
std::string roundedText(long double value) {
  const long double magnitude = std::fabs(value);
  // The decimals shrink as the whole part grows: 1234.5 gets none, 123.45 one, 12.345 two and
  // 1.2345 three. Below 1 there are five, so a value such as 0.000004 reads "0" after the
  // trimming.
  const int decimals = magnitude >= 1000  ? 0
                       : magnitude >= 100 ? 1
                       : magnitude >= 10  ? 2
                       : magnitude >= 1   ? 3
                                          : 5;
  std::string text = model::accuracy::fixedText(value, decimals, ".");
  // Zeros are cut only behind a decimal point; without this test 1200 would shrink to "12". The
  // point also stops the loop.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    // "3.000" has become "3." by now and loses its point too.
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

std::string accuracyLine(const model::accuracy::Tracker& tracker) {
  const model::accuracy::Figures f = tracker.figures();
  std::string line = "gauge error: ";
  // Without a completed block there are no errors to quote, but the warnings are still counted
  // below.
  if (f.blocks == 0) {
    line += "no block completed";
  } else {
    line += "largest " + signedPoints(f.maxErrorPct) + " points at " +
            report_plot::spanText(f.maxErrorTimeS) + ", final " + signedPoints(f.finalErrorPct);
    if (f.gaugeEmptyTimeS) {
      line += ", gauge reads empty at " + report_plot::spanText(*f.gaugeEmptyTimeS);
      // The gap is given only when both moments are known and differ. A positive difference means
      // the gauge read empty after the true cell did: 90000 s against 86400 s is 3600 s late.
      if (f.trueEmptyTimeS && *f.trueEmptyTimeS != *f.gaugeEmptyTimeS) {
        const long double late = *f.gaugeEmptyTimeS - *f.trueEmptyTimeS;
        line += " (" + report_plot::spanText(std::fabs(late)) + (late > 0 ? " late)" : " early)");
      }
    } else {
      line += ", gauge never reads empty";
    }
  }
  const std::size_t warnings = tracker.warnings().size();
  line += "; " + (warnings == 0
                      ? std::string("no warnings")
                      : std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings"));
  return line;
}

// Solves current * rsense * (1 + gain) * steps + offset = steps for the current. With 10 bits, an
// offset of 24 steps, no gain error and 0.5 V/CA that is (1024 - 24) / (0.5 * 1024) = 1.953 CA. A
// positive offset or gain error therefore lowers the full scale.
long double Converter::fullScaleCurrent() const {
  const long double steps = std::ldexp(1.0L, static_cast<int>(bits));
  return (steps - offset) / (rsense * steps * (1 + gainPct / 100));
}

std::string warningAdvice(const model::accuracy::Warning& warning, const Converter& converter,
                          std::optional<long double> largestCurrentCA) {
  switch (warning.kind) {
    case model::accuracy::WarningKind::ConverterClipped: {
      std::string text =
          "The converter's code reached its full scale, so every larger current was counted as "
          "the full-scale current of " +
          roundedText(converter.fullScaleCurrent()) +
          " CA and the gauge missed the rest of the charge. ";
      // The current is a divisor below, so an unknown or zero one gets the general advice instead.
      if (largestCurrentCA && *largestCurrentCA > 0) {
        // With 1 V/CA in place of the run's resistor, the full-scale current divided by the
        // largest current is itself the resistor at which the two meet. For an ideal converter and
        // 3 CA the limit is 0.3333; its power is 0.01, 33.33 is cut to 33, and the advice names
        // 0.33 V/CA. Rounding up to 0.34 would put full scale at 2.94 CA, under the current drawn.
        const Converter needed{1, converter.bits, converter.offset, converter.gainPct};
        // Full scale falls in proportion to the sense resistor.
        const long double limit = needed.fullScaleCurrent() / *largestCurrentCA;
        // Rounded down to two significant digits, a value one can order.
        const long double power = std::pow(10.0L, std::floor(std::log10(limit)) - 1);
        // (A quotient a rounding below a whole number counts as that number.)
        const long double rsense = std::floor(limit / power * (1 + 1e-12L)) * power;
        text += "The run drew up to " + roundedText(*largestCurrentCA) +
                " CA: a sense resistor below " + roundedText(rsense) + " V/CA (now " +
                roundedText(converter.rsense) +
                " V/CA) keeps that current inside the converter's range.";
      } else {
        text += "Try a smaller sense resistor, which raises the full-scale current.";
      }
      return text;
    }
    case model::accuracy::WarningKind::BelowOneStep:
      return "For a whole block of discharge the gauge counted nothing: the current stayed below "
             "one step of the converter, and the gauge cannot see it. Try a finer converter (more "
             "bits) or a larger sense resistor.";
    case model::accuracy::WarningKind::LearnedOffsetOutOfRange:
      return "The self-discharge offset the gauge learned lies outside 0 to 1, which no cell "
             "shows: the learning was misled, usually by the count's own error. Look at the "
             "converter's errors and the self-discharge settings before trusting the learned "
             "offset.";
    case model::accuracy::WarningKind::StoredAboveFull:
      return "The true cell held more than its full charge, which no step of the model does by "
             "itself: a setting lies outside the cell model (a negative trickle current, a "
             "self-discharge law that gains charge), and every figure after it compares the gauge "
             "with an impossible cell. Check the trickle current and the self-discharge "
             "settings.";
    case model::accuracy::WarningKind::InternalError:
      return "The model stopped with an internal error; the figures cover the blocks completed "
             "before it. Look for settings far outside their usual range.";
  }
  // Each case returns, so only a kind without a case gets here and yields an empty advice.
  return {};
}

// Builds all cells as text first, since a column's width is known only once its longest cell is.
// Every row of the results is read for the failure count and the best and worst figures, including
// those past `maxRows` that are not printed.
std::vector<std::string> studySummary(const formats::study::Results& r,
                                      const std::vector<std::string>& settingColumns,
                                      std::size_t maxRows) {
  constexpr std::string_view kFigure = "max_abs_error_pct";
  std::vector<std::size_t> shown{r.column("scenario")};
  for (const std::string& name : settingColumns) shown.push_back(r.column(name));
  shown.push_back(r.column(formats::study::kEndColumn));
  shown.push_back(r.column(kFigure));
  // A column the results lack has npos as its index; it must go before the indices are used on the
  // headings and cells.
  std::erase(shown, std::string::npos);

  const std::size_t figure = r.column(kFigure);
  std::vector<std::vector<std::string>> table;
  std::vector<std::string> heading;
  for (const std::size_t c : shown)
    heading.push_back(r.columns[c] == kFigure ? "largest error [points]" : r.columns[c]);
  table.push_back(heading);
  // Each pair holds the figure and the number of its scenario.
  std::optional<std::pair<double, std::int64_t>> best, worst;
  std::size_t failed = 0;
  for (const auto& [n, cells] : r.rows) {
    // The heading already counts as one entry, so "<=" lets in exactly `maxRows` scenarios: with
    // 12, the last is added at size 12 and the next is refused at 13.
    if (table.size() <= maxRows) {
      std::vector<std::string> row;
      for (const std::size_t c : shown) {
        // A dash keeps the column visible where a scenario has no value, and an empty figure is
        // not parsed as 0.
        if (cells[c].empty())
          row.push_back("-");
        else if (c == figure)
          row.push_back(roundedText(std::strtod(cells[c].c_str(), nullptr)));
        else
          row.push_back(cells[c]);
      }
      table.push_back(row);
    }
    const std::string& end = cells[r.column(formats::study::kEndColumn)];
    // Counted before the figure is looked at, so a failed scenario without a figure is still
    // included.
    if (end == formats::study::kEndError || end == formats::study::kEndInternalError) ++failed;
    // Skipping here keeps a missing figure from becoming a best error of 0.
    if (figure == std::string::npos || cells[figure].empty()) continue;
    const double value = std::strtod(cells[figure].c_str(), nullptr);
    // Strict comparisons let the earlier row win a tie. The first figure sets both best and worst,
    // so a lone one is named as both.
    if (!best || value < best->first) best = std::pair{value, n};
    if (!worst || value > worst->first) worst = std::pair{value, n};
  }
  // Every row, heading included, has one cell per shown column, so its indices fit the widths.
  std::vector<std::size_t> widths(shown.size(), 0);
  for (const auto& row : table)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  std::vector<std::string> lines;
  for (const auto& row : table) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Fills up to the column's width plus a gap of two: a 3-character cell in a column of 8 gets
      // 7 spaces. The last cell gets none, so lines carry no trailing blanks.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    lines.push_back(line);
  }
  if (r.rows.size() > maxRows)
    lines.push_back("... and " + std::to_string(r.rows.size() - maxRows) + " more scenarios");
  std::string end = std::to_string(r.rows.size()) + " scenarios, " + std::to_string(failed) +
                    (failed == 1 ? " failed" : " failed");
  // Both are set by the same rows, so they are missing together when no scenario has a figure.
  if (best && worst)
    end += "; largest gauge error from " + roundedText(best->first) + " points (scenario " +
           std::to_string(best->second) + ") to " + roundedText(worst->first) +
           " points (scenario " + std::to_string(worst->second) + ")";
  lines.push_back(end);
  return lines;
}

std::optional<std::string> fileSha256(const std::string& path) {
  return text::file_digest::fileSha256(path);
}

}  // namespace report::report_text
