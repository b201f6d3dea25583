/*
 * Judges the rows of a results table against the --require limits and reports them as text lines
 * or JUnit cases. Cells are looked up by column name, and a column the table lacks reads as an
 * empty cell, so a table without gauge columns is handled as the built-in gauge's. rowFailures
 * compares the figures for both requirementLines and junitDocument, which therefore agree on what
 * fails.
 */
#include "cli/study_gate.h"

#include <charconv>
#include <optional>

#include "core/formats/junit.h"

namespace cli {

namespace {

constexpr std::string_view kBuiltInGauge = "the built-in gauge";

// A row's cell by column name; empty where the table has no such column.
std::string_view cellOf(const formats::study::Results& r, const std::vector<std::string>& row,
                        std::string_view column) {
  // The row must have a cell for each column of the table, as the index is not checked against it.
  // The view returned points into the row and lives no longer than it.
  const std::size_t at = r.column(column);
  return at == std::string::npos ? std::string_view() : std::string_view(row[at]);
}

// The filled gauge_end cell makes a row a plugin's, not the gauge cell that names the plugin's
// file.
bool hasPlugin(const formats::study::Results& r, const std::vector<std::string>& row) {
  return !cellOf(r, row, formats::study::kGaugeEndColumn).empty();
}

// The whole cell must be a number: "2.5" gives 2.5, while "2.5x" stops before its end and gives no
// value, as does one out of double's range.
std::optional<long double> numberCell(std::string_view text) {
  double value = 0;
  if (text.empty()) return std::nullopt;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// A figure of the row's gauge, as run's report has it: the learned offset
// only where the built-in gauge's run ended with an empty cell (a plugin
// learns none).
std::optional<long double> figureOf(const formats::study::Results& r,
                                    const std::vector<std::string>& row,
                                    const std::string& figure) {
  if (figure == formats::study::kLearnedOffsetColumn &&
      (hasPlugin(r, row) ||
       cellOf(r, row, formats::study::kEndColumn) != formats::study::kEndEmpty))
    return std::nullopt;
  return numberCell(cellOf(r, row, figure));
}

// A plugin with an empty gauge_name cell is called by its gauge cell instead.
std::string gaugeName(const formats::study::Results& r, const std::vector<std::string>& row) {
  if (!hasPlugin(r, row)) return std::string(kBuiltInGauge);
  const std::string_view name = cellOf(r, row, formats::study::kGaugeNameColumn);
  return "gauge '" + std::string(name.empty() ? cellOf(r, row, "gauge") : name) + "'";
}

bool ranToItsEnd(const formats::study::Results& r, const std::vector<std::string>& row) {
  const std::string_view end = cellOf(r, row, formats::study::kEndColumn);
  return end != formats::study::kEndError && end != formats::study::kEndInternalError &&
         end != formats::study::kEndMissing;
}

}  // namespace

std::vector<std::string> rowFailures(const formats::study::Results& results,
                                     const std::vector<std::string>& row,
                                     const std::vector<Requirement>& requirements) {
  std::vector<std::string> failures;
  // Without requirements nothing fails here, not even a crashed plugin; junitDocument tests for
  // that itself.
  if (requirements.empty() || !ranToItsEnd(results, row)) return failures;
  const std::string_view gaugeEnd = cellOf(results, row, formats::study::kGaugeEndColumn);
  // One failure stands for the whole row: its figures are not compared once the plugin ended other
  // than ok.
  if (!gaugeEnd.empty() && gaugeEnd != "ok") {
    failures.push_back(gaugeName(results, row) + " ended " + std::string(gaugeEnd));
    return failures;
  }
  for (const Requirement& r : requirements) {
    const std::optional<long double> value = figureOf(results, row, r.figure);
    if (!requirementHolds(r, value)) failures.push_back(requirementFailure(r, value));
  }
  return failures;
}

std::vector<std::string> requirementLines(const formats::study::Results& results,
                                          const std::vector<Requirement>& requirements) {
  std::vector<std::string> lines;
  for (const auto& [number, row] : results.rows)
    for (const std::string& failure : rowFailures(results, row, requirements))
      lines.push_back("requirement failed: scenario " + std::to_string(number) + " (" +
                      gaugeName(results, row) + "): " + failure);
  return lines;
}

std::string junitDocument(const formats::study::Results& results, std::size_t settingColumns,
                          const std::vector<Requirement>& requirements) {
  std::vector<formats::junit::Case> cases;
  for (const auto& [number, row] : results.rows) {
    formats::junit::Case c;
    if (hasPlugin(results, row)) {
      const std::string_view name = cellOf(results, row, formats::study::kGaugeNameColumn);
      const std::string_view version = cellOf(results, row, formats::study::kGaugeVersionColumn);
      c.classname = std::string(name.empty() ? cellOf(results, row, "gauge") : name);
      if (!version.empty()) c.classname += " " + std::string(version);
    } else {
      c.classname = std::string(kBuiltInGauge);
    }
    c.name = "scenario " + std::to_string(number);
    // Column 0 is skipped, as the settings start at 1. Two of them give "scenario 3:
    // inpsTempDC=25, adcBits=10".
    for (std::size_t i = 1; i <= settingColumns && i < row.size(); ++i)
      c.name += (i == 1 ? ": " : ", ") + results.columns[i] + "=" + row[i];
    const std::string_view end = cellOf(results, row, formats::study::kEndColumn);
    const std::string_view gaugeEnd = cellOf(results, row, formats::study::kGaugeEndColumn);
    // Tested before ranToItsEnd, which is false for a missing row too and would turn the skip into
    // an error.
    if (end == formats::study::kEndMissing) {
      c.result = formats::junit::Result::Skipped;
      c.message = "not run: the study was stopped before it";
    } else if (!ranToItsEnd(results, row)) {
      c.result = formats::junit::Result::Error;
      c.message = "the scenario ended with " + std::string(end);
      c.details = cellOf(results, row, formats::study::kMessageColumn);
    } else if (!gaugeEnd.empty() && gaugeEnd != "ok") {
      // Caught before rowFailures is asked, which would report the same ending as a failed
      // requirement instead of an error.
      c.result = formats::junit::Result::Error;
      c.message = gaugeName(results, row) + " ended " + std::string(gaugeEnd);
      c.details = cellOf(results, row, formats::study::kGaugeMessageColumn);
    } else if (const std::vector<std::string> failures = rowFailures(results, row, requirements);
               !failures.empty()) {
      c.result = formats::junit::Result::Failed;
      for (const std::string& f : failures) {
        // The message joins the failures with "; " on one line, the details give each a line of
        // its own.
        c.message += (c.message.empty() ? "" : "; ") + f;
        c.details += f + "\n";
      }
    }
    cases.push_back(std::move(c));
  }
  return formats::junit::document("gaugelab study " + results.hash, cases);
}

}  // namespace cli
