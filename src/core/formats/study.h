// Studies: many runs described in one table, and their results in another.
//
// A study is a list of scenarios. Each scenario is one run from the
// program's start state with some settings given as texts (the names a run
// takes); a setting left empty keeps its default. Scenarios come from the
// rows of a study file, from a grid of varied values, or from both (every
// row of the file combined with every point of the grid).
//
// The results table has one row per scenario in the study's order and is
// tagged with a hash of the study's contents, so that partial tables from
// shards of one study can be joined and parts of another study refused.
//
// This module reads and writes those tables and knows nothing of how a
// scenario is run. Readers bound what they read (file size, line length,
// number of scenarios) and name the line and column of what they refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/visible_text.h"

namespace formats::study {

// A study file, a grid or a results table that cannot be used; the message
// names the file, line and column where it can.
class StudyError : public std::runtime_error {
 public:
  // Bytes from a file or the command line show as visible escapes: a NUL
  // cannot cut the message, an escape sequence cannot reach the terminal.
  explicit StudyError(const std::string& message)
      : std::runtime_error(text::visible_text::visibleText(message)) {}
};

// Bounds of what the readers accept.
inline constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} << 10;
inline constexpr std::int64_t kMaxScenarios = 1'000'000;

// The settings of every scenario: one text per column, "" for the default.
struct Study {
  std::vector<std::string> columns;             // setting names
  std::vector<std::vector<std::string>> cells;  // one row per scenario
};

// Reads a study file's text: a header of setting names, then one row per
// scenario. Fields are separated by commas and may be quoted ("a ""b"""),
// a quoted field does not span lines; blank lines and lines starting with #
// are skipped, a UTF-8 byte order mark and CR line ends are accepted.
// isKnownName says which header names are settings. `source` names the file
// in messages.
Study readStudy(std::string_view text, std::string_view source,
                const std::function<bool(std::string_view)>& isKnownName);

// A varied setting: NAME and its values, from "NAME=a,b,c".
struct Variation {
  std::string name;
  std::vector<std::string> values;
};

// Parses "NAME=a,b,c" (values may be quoted as in a study file).
Variation parseVariation(std::string_view text,
                         const std::function<bool(std::string_view)>& isKnownName);

// Every row of `base` combined with every point of the grid of the
// variations; the first variation changes slowest. A study without columns
// and rows stands for a single scenario of defaults. A name may not be both
// a column of `base` and varied.
Study expand(const Study& base, const std::vector<Variation>& variations);

// A hash of the study's contents (its columns and every scenario's texts,
// plus any extra content such as the files the settings name), as 16
// hexadecimal digits.
std::string studyHash(const Study& s, std::string_view extra = {});

// A hash of a file's bytes, as 16 hexadecimal digits, read in pieces; none
// when the file cannot be read. A study adds those of the profiles and
// protocols it names to its own hash.
std::optional<std::string> fileHash(const std::string& path);

// Which scenarios a shard runs: every n-th, starting at k (both from 1).
struct Shard {
  std::int64_t k = 1;
  std::int64_t n = 1;
  bool whole() const { return n == 1; }
  bool holds(std::int64_t scenario) const { return (scenario - k) % n == 0; }
};

// Parses "K/N" with 1 <= K <= N.
Shard parseShard(std::string_view text);

// ---- Results tables -----------------------------------------------------------

// The columns after the settings: how the run ended, and the listing's
// numbers. Each listed with the status line it comes from.
inline constexpr std::string_view kEndColumn = "end";
inline constexpr std::string_view kMessageColumn = "message";
inline constexpr std::string_view kLearnedOffsetColumn = "learned_offset";
// A study whose scenarios may name a gauge plugin (a "gauge" column) has,
// after the message, the plugin's name and version, the SHA-256 of its
// file, how it ended (as a run's report says: ok, crashed, timed_out,
// refused, invalid_estimate) and its error message; the accuracy figures
// and warnings of such a row are the plugin's. All five are empty in a row
// without a plugin, whose figures stay the built-in gauge's. A study
// without the column has none of them.
inline constexpr std::string_view kGaugeNameColumn = "gauge_name";
inline constexpr std::string_view kGaugeVersionColumn = "gauge_version";
inline constexpr std::string_view kGaugeSha256Column = "gauge_sha256";
inline constexpr std::string_view kGaugeEndColumn = "gauge_end";
inline constexpr std::string_view kGaugeMessageColumn = "gauge_message";
// After the learned offset come the gauge's accuracy figures, named as in
// model::accuracy::kFigureNames, then the kinds of the warnings the run gave, in
// the order of their first occurrence, separated by ';' ("" for none).
inline constexpr std::string_view kWarningsColumn = "warnings";
inline constexpr char kWarningSeparator = ';';

// The version of the results table's columns, written on its first line. 1
// (no version written) had no accuracy figures; such a table is refused
// rather than mixed with rows that have them.
inline constexpr int kResultsFormat = 2;

// How a scenario ended: the cell was empty, the profile or protocol came to
// its end, the run raised an error, the run showed "internal error", or the
// scenario has not been run (an interrupted study).
inline constexpr std::string_view kEndEmpty = "empty";
inline constexpr std::string_view kEndScheduleEnded = "schedule_ended";
inline constexpr std::string_view kEndError = "error";
inline constexpr std::string_view kEndInternalError = "internal_error";
inline constexpr std::string_view kEndMissing = "missing";

// A column taken from the status listing: its line, the label before the
// number and the unit after it.
struct ListingColumn {
  std::string_view name;
  int line;
  std::string_view label;
  std::string_view suffix;
  std::string_view meaning;
};

inline constexpr ListingColumn kListingColumns[] = {
    {"full_charge_CAs", 0, "Full charge =            ", "C", "the cell's full charge"},
    {"temperature_C", 2, "Temperature =            ", "C", "the temperature"},
    {"current_CA", 3, "Current +=in/-=out       ", "CA", "the load current"},
    {"trickle_charge_CAs", 4, "trickle currents:        ", "CA", "charge of trickle currents"},
    {"self_discharge_CAs", 5, "Self-discharge:          ", "CA", "the cell's self-discharge"},
    {"learn_buffer_CAs", 6, "learn buffer             ", "--", "the gauge's learn buffer"},
    {"elapsed_time_h", 7, "Elapsed time:            ", "hr", "simulated time"},
    {"discharged_charge_CAs", 8, "Discharged charge:       ", "CA", "charge drawn by the load"},
    {"stored_charge_CAs", 9, "Stored charge:           ", "CA", "the cell's stored charge"},
    {"gauge_estimate_CAs", 12, "Estimated charge in accu:", "CA", "the gauge's estimate"},
    {"gauge_self_discharge_CAs", 13, "Self-discharge::", "CA", "the gauge's self-discharge"},
};

// The numbers of a 14-line status listing, in the order of kListingColumns.
// Throws std::logic_error if the listing does not have the expected shape.
std::vector<std::string> listingNumbers(const std::vector<std::string>& listing);

// A figure's text in a results cell: the number as JSON writes it (the
// shortest text that reads back to the same double), "" where there is none.
std::string figureText(std::optional<double> value);

// A results table: its study, its columns and its rows by scenario number.
// Every row has one cell per column, the first being the scenario number.
struct Results {
  std::string hash;
  std::int64_t scenarios = 0;  // in the whole study
  Shard shard;
  std::vector<std::string> columns;
  std::map<std::int64_t, std::vector<std::string>> rows;

  // The scenarios of this table's shard that have no row or whose row ends
  // as missing.
  std::vector<std::int64_t> missing() const;
  // Whether any row ended with an error.
  bool anyFailed() const;
  // The index of a column, or npos.
  std::size_t column(std::string_view name) const;
};

// The table as CSV: a comment line "# gaugelab study HASH, N scenarios,
// format 2" (", shard K/N" for a part), the header, then the rows in
// scenario order.
std::string resultsCsv(const Results& r);

// Reads a table written by resultsCsv; `source` names the file in messages.
// A table of another format is refused, saying which. The stream is read
// piece by piece, with no bound on its length: a table is as long as its
// study (its lines are bounded as a study file's).
Results readResults(std::string_view text, std::string_view source);
Results readResults(std::istream& in, std::string_view source);

// The table as JSON: the study's hash, the number of scenarios, the columns,
// and one object per row with the figures as JSON numbers (null where a
// cell is empty) and the warnings as an array of their kinds.
std::string resultsJson(const Results& r);

// Joins the parts of a sharded study into the whole table. Refuses, naming
// the part, a part of another study or with other columns, a scenario held
// twice and any scenario held by no part.
Results mergeResults(const std::vector<Results>& parts, const std::vector<std::string>& sources);

// Splits a line into CSV fields. Throws StudyError naming `where` and the
// column (1-based character position) of a malformed quote.
std::vector<std::string> splitCsvLine(std::string_view line, std::string_view where);

// A field as CSV: quoted when it holds a comma, a quote, a newline or
// surrounding spaces.
std::string csvField(std::string_view text);

}  // namespace formats::study
