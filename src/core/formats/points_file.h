// Reading measured self-discharge points from a text file: one point per
// line, temperature (°C), storage days and remaining percent, as the
// approximation dialog's grid holds them.
//
// Accepted: a UTF-8 byte-order mark at the start; blank lines and lines
// starting with # anywhere; one header line before the first point (a line
// none of whose fields is a number, such as "temperature,days,percent");
// fields separated by commas, semicolons or tabs (a line with a tab is split
// at tabs, else one with a semicolon at semicolons, else at commas); line
// ends \n or \r\n. The fields are kept as texts, to be converted as the
// dialog converts its cells, with the line each came from.
//
// Refused, each with the number of the line: a line that does not split into
// three fields, a 21st point, a line longer than 1 MiB. What is read is
// bounded too (4 MiB), so that a file without line ends, or an endless one,
// fails early instead of filling memory.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/model/engine.h"

namespace formats::points_file {

inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;

struct Points {
  // Per grid row: temperature, days and percent as written; rows without a
  // point are the neutral 0, 0, 100 that every parameter triple passes.
  std::array<std::array<std::string, 3>, model::engine::kFitPoints> texts;
  // The line each row came from, from 1; 0 for a neutral row.
  std::array<int, model::engine::kFitPoints> lines{};
  int count = 0;
};

// A refusal; the message names the line ("line 5: more than 20 points",
// "line 1 is too long ...").
class ReadError : public std::runtime_error {
 public:
  ReadError(int line, const std::string& message) : std::runtime_error(message), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// Parses a file's bytes. `complete` is false when the file went on beyond
// `content` (more than kMaxFileBytes): the first line cut off by that, or a
// too long line before it, is refused.
Points parsePoints(std::string_view content, bool complete = true);

// Reads at most kMaxFileBytes + 1 bytes of the file and parses them. Throws
// ReadError, or std::runtime_error when the file cannot be read.
Points readPoints(const std::string& path);

// ---- Between a file and the dialog's grid -----------------------------------
// A file holds numbers in point form ("25.5"), so that it reads the same
// everywhere; a grid cell holds them as the user's locale writes them
// ("25,5" under a comma locale). The digits the user wrote are kept: only
// the decimal separator changes, and only where the number's value stays
// the same to the bit.

// The cell text for a file's field: a number in point form with the
// locale's separator in place of the point, or a number already in the
// locale's form as it is. Empty when the field is a number in neither form.
std::optional<std::string> cellText(std::string_view field, std::string_view separator);
// The file's field for a cell text: a number in the locale's form with a
// point in place of the separator, or a number already in point form as it
// is. Empty when the text is a number in neither form.
std::optional<std::string> fieldText(std::string_view cell, std::string_view separator);

using Rows = std::array<std::array<std::string, 3>, model::engine::kFitPoints>;
inline constexpr std::string_view kHeader = "temperature,days,percent";
// The file for twenty rows of point-form fields: the header, then one line
// per row, fields separated by commas, lines ended by \n.
std::string pointsCsv(const Rows& rows);

}  // namespace formats::points_file
