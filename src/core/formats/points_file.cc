/*
 * Turns a text of measured points into grid rows, swaps decimal separators between a file's fields
 * and the dialog's cells, and writes rows back as CSV. readPoints loads a bounded number of bytes
 * and hands them to parsePoints, telling it whether the file went on beyond them. parsePoints
 * checks line by line and keeps the fields as untrimmed texts; numbers are tried there just to
 * recognise a header line. cellText and fieldText mirror each other and share the swap, which is
 * proved by converting the result back. Nothing here keeps state between calls.
 */
#include "core/formats/points_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/numeric/numeric.h"
#include "core/text/numtext.h"
#include "core/text/visible_text.h"

namespace formats::points_file {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trimmed(std::string_view s) {
  const std::size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  // For " 25 " begin is 1 and the last other character is at 2, so two characters are taken.
  return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// Empty fields are kept, so "25,,90" gives three parts. The parts are views into `line`. In
// "25,5;10;90" the semicolon wins and the comma stays inside the first part.
std::vector<std::string_view> fields(std::string_view line) {
  const char separator = line.find('\t') != std::string_view::npos  ? '\t'
                         : line.find(';') != std::string_view::npos ? ';'
                                                                    : ',';
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t end = line.find(separator, start);
    out.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// Makes a failed conversion an empty result, so callers can try one form after the other.
std::optional<long double> numberOf(std::string_view text, std::string_view separator) {
  try {
    return text::numtext::textToNumber(text, separator);
  } catch (const text::numtext::ConversionError&) {
    return std::nullopt;
  }
}

bool isNumber(std::string_view text) {
  return numberOf(text, ".").has_value();
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  // `from` must not be empty: it would be found at `pos` itself, and `pos` would not move on.
  for (std::size_t pos = 0;;) {
    const std::size_t next = text.find(from, pos);
    out.append(text.substr(pos, next == std::string_view::npos ? next : next - pos));
    if (next == std::string_view::npos) return out;
    out.append(to);
    pos = next + from.size();
  }
}

// The number `text` is in the `from` form, written in the `to` form: the
// separator swapped where that keeps the value to the bit, else the value's
// own number text.
std::string swappedSeparator(std::string_view text, long double value, std::string_view from,
                             std::string_view to) {
  if (from == to) return std::string(text);
  std::string swapped = replaced(text, from, to);
  // Converted back in the target form: a swapped text that no longer reads, or reads as another
  // value, is dropped for the number's own text.
  const std::optional<long double> check = numberOf(swapped, to);
  if (check && numeric::sameValue(*check, value)) return swapped;
  return text::numtext::numberText(value, to);
}

}  // namespace

Points parsePoints(std::string_view content, bool complete) {
  Points points;
  for (auto& row : points.texts) row = {"0", "0", "100"};
  // substr shortens itself to what is there, so content of less than three bytes is compared
  // without harm.
  if (content.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    content.remove_prefix(kByteOrderMark.size());

  bool headerAllowed = true;
  int lineNumber = 0;
  int cutLine = 0;  // the line that the end of what was read cuts off
  // A newline at the very end leaves `pos` at the size, so it starts no further line.
  for (std::size_t pos = 0; pos < content.size();) {
    ++lineNumber;
    const std::size_t newline = content.find('\n', pos);
    const std::size_t end = newline == std::string_view::npos ? content.size() : newline;
    std::string_view line = content.substr(pos, end - pos);
    pos = newline == std::string_view::npos ? content.size() : newline + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = "line " + std::to_string(lineNumber);
    // Tested before the cut-off test below, so a line that is both too long and cut off is
    // reported as too long.
    if (line.size() > kMaxLineBytes)
      throw ReadError(lineNumber, where + " is too long (more than " +
                                      std::to_string(kMaxLineBytes >> 20) + " MiB)");
    // The piece after the last newline may be half a row here; parsing it could take "100" as
    // "10".
    if (newline == std::string_view::npos && !complete) {
      cutLine = lineNumber;
      break;
    }

    const std::string_view body = trimmed(line);
    if (body.empty() || body[0] == '#') continue;
    // Splits the whole line, not the trimmed body: trimming would eat a leading tab and with it an
    // empty first field.
    const std::vector<std::string_view> parts = fields(line);
    // The first line with content uses up the allowance, header or not. One numeric field is
    // enough to make it a point.
    if (headerAllowed) {
      headerAllowed = false;
      if (parts.size() == 3 && !isNumber(parts[0]) && !isNumber(parts[1]) && !isNumber(parts[2]))
        continue;
    }
    if (parts.size() != 3)
      throw ReadError(lineNumber, where +
                                      ": expected temperature,days,percent (separated by "
                                      "commas, semicolons or tabs)");
    // Must come before the row is stored, as `count` is the index into the fixed arrays.
    if (points.count == model::engine::kFitPoints)
      throw ReadError(lineNumber, where + ": more than " +
                                      std::to_string(model::engine::kFitPoints) + " points");
    const auto row = static_cast<std::size_t>(points.count++);
    points.texts[row] = {std::string(parts[0]), std::string(parts[1]), std::string(parts[2])};
    points.lines[row] = lineNumber;
  }
  if (!complete) {
    // Cut at a line end, the next line is the one that does not fit.
    if (cutLine == 0) cutLine = lineNumber + 1;
    throw ReadError(cutLine, "the file is too long (more than " +
                                 std::to_string(kMaxFileBytes >> 20) + " MiB) at line " +
                                 std::to_string(cutLine));
  }
  return points;
}

// Point form is tried first, so a text that reads in both forms counts as point form. With "," as
// separator, "25.5" becomes "25,5".
std::optional<std::string> cellText(std::string_view field, std::string_view separator) {
  if (const std::optional<long double> value = numberOf(field, "."))
    return swappedSeparator(field, *value, ".", separator);
  if (numberOf(field, separator)) return std::string(field);
  return std::nullopt;
}

// The reverse order of cellText: here the locale's form is tried first.
std::optional<std::string> fieldText(std::string_view cell, std::string_view separator) {
  if (const std::optional<long double> value = numberOf(cell, separator))
    return swappedSeparator(cell, *value, separator, ".");
  if (numberOf(cell, ".")) return std::string(cell);
  return std::nullopt;
}

// Fields are written without quoting, so they must hold no comma or line end.
std::string pointsCsv(const Rows& rows) {
  std::string out(kHeader);
  out += '\n';
  for (const auto& row : rows) {
    out += row[0];
    out += ',';
    out += row[1];
    out += ',';
    out += row[2];
    out += '\n';
  }
  return out;
}

Points readPoints(const std::string& path) {
  const auto cannotRead = [&path] {
    return std::runtime_error("cannot read '" + text::visible_text::visibleText(path) +
                              "': " + std::strerror(errno));
  };
  // Cleared so that the message cannot show an error left by an earlier call.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw cannotRead();
  // The one byte more tells a file of exactly 4 MiB, which is complete, from a longer one.
  std::string content(kMaxFileBytes + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // A file shorter than the buffer sets eof and fail as well, so bad() alone marks a read error.
  if (in.bad()) throw cannotRead();
  content.resize(static_cast<std::size_t>(in.gcount()));
  const bool complete = content.size() <= kMaxFileBytes;
  return parsePoints(content, complete);
}

}  // namespace formats::points_file
