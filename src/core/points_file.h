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
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/engine.h"

namespace points_file {

inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;

struct Points {
  // Per grid row: temperature, days and percent as written; rows without a
  // point are the neutral 0, 0, 100 that every parameter triple passes.
  std::array<std::array<std::string, 3>, engine::kFitPoints> texts;
  // The line each row came from, from 1; 0 for a neutral row.
  std::array<int, engine::kFitPoints> lines{};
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

}  // namespace points_file
