/*
 * Carries a parameter study from its table of settings to one merged table of results. readStudy
 * takes the scenarios from CSV text, expand crosses them with the --vary lists, and studyHash
 * marks the outcome so that results can be matched to it. resultsCsv writes a results table, or
 * one shard of it, with that hash in its first line; readResults takes it back, and mergeResults
 * joins parts whose hash, scenario count and columns agree. Input that breaks a rule raises
 * StudyError, mostly with the source and line, while a broken assumption inside the program raises
 * logic_error.
 */
#include "core/formats/study.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "core/model/accuracy.h"

namespace formats::study {

namespace {

std::string lineText(std::string_view source, std::int64_t line) {
  return std::string(source) + ":" + std::to_string(line);
}

std::string at(std::string_view source, std::int64_t line, std::size_t column) {
  return lineText(source, line) + ":" + std::to_string(column);
}

// The text's lines with their numbers (from 1), without line ends, a byte
// order mark, blank lines and comment lines. Throws for an overlong line.
struct Line {
  // Counts the lines of the whole file, skipped ones included, so that a message points at the
  // line an editor shows.
  std::int64_t number;
  // A view into the text or buffer the line came from; it owns nothing and must not outlive it.
  std::string_view text;
};

// The returned views point into `text`, which the caller has to keep alive while using them.
std::vector<Line> contentLines(std::string_view text, std::string_view source,
                               bool keepComments = false) {
  if (text.size() > kMaxFileBytes)
    throw StudyError(std::string(source) + ": larger than " +
                     std::to_string(kMaxFileBytes >> 20) + " MB");
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<Line> lines;
  std::int64_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line break has no end: the rest is taken and the loop stops.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Measured before the carriage return is taken off, so a \r counts towards the limit.
    if (line.size() > kMaxLineBytes)
      throw StudyError(lineText(source, number) + ": line longer than " +
                       std::to_string(kMaxLineBytes) + " bytes");
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    // A comment needs its # in the first column; after a blank the line counts as content.
    if (line.front() == '#' && !keepComments) continue;
    lines.push_back({number, line});
  }
  return lines;
}

// The same lines as contentLines, read from a stream piece by piece: memory
// stays that of one line and a piece, however long the file.
class LineStream {
 public:
  // Holds the stream by reference and the name as a view, so both must outlive this object. Unlike
  // contentLines by default, it hands out comment lines too, since the study line of a results
  // table is one.
  LineStream(std::istream& in, std::string_view source) : in_(in), source_(source) {}

  // The next line, its text valid until the next call; false at the end.
  bool next(Line& line) {
    // Goes round again for blank lines, which are counted but never returned; a returned text
    // therefore has at least one character.
    for (;;) {
      std::size_t end = buffer_.find('\n', start_);
      while (end == std::string::npos && !ended_) {
        // Stops reading once the unfinished line has passed the limit; otherwise a file without
        // line breaks would be pulled into memory whole.
        if (buffer_.size() - start_ > kMaxLineBytes) break;
        // Lines already handed out are dropped here, when another piece is needed, and not after
        // each line, which would move the buffer's rest every time. This is what ends the life of
        // the previous line's view.
        buffer_.erase(0, start_);
        start_ = 0;
        const std::size_t had = buffer_.size();
        buffer_.resize(had + kPiece);
        in_.read(buffer_.data() + had, static_cast<std::streamsize>(kPiece));
        // The last piece is usually short: cut the buffer back to the bytes that really came, or
        // the zero padding would be read as text.
        buffer_.resize(had + static_cast<std::size_t>(in_.gcount()));
        ended_ = !in_;
        // The older bytes are known to hold no line break, so the search starts at the new piece.
        end = buffer_.find('\n', had);
      }
      // Both conditions are needed: at the end of the stream the buffer may still hold lines, the
      // last of them perhaps without a line break.
      if (start_ >= buffer_.size() && ended_) return false;
      std::string_view text = std::string_view(buffer_).substr(start_, end - start_);
      start_ = end == std::string::npos ? buffer_.size() : end + 1;
      ++number_;
      if (number_ == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
      if (text.size() > kMaxLineBytes)
        throw StudyError(lineText(source_, number_) + ": line longer than " +
                         std::to_string(kMaxLineBytes) + " bytes");
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      if (text.find_first_not_of(" \t") == std::string_view::npos) continue;
      line = {number_, text};
      return true;
    }
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 16;
  std::istream& in_;
  std::string_view source_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool ended_ = false;
  std::int64_t number_ = 0;
};

// True when the whole cell is a number: "1.5" is, "1.5 V" and " 1.5" are not. from_chars ignores
// the locale, so the decimal sign is a point. A number too large for a double gives false as well.
bool isNumberCell(std::string_view text, double& value) {
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// FNV-1a, 64 bits: enough to tell the parts of one study from another's,
// which is all the hash is for.
struct Fnv {
  // The standard start value of the 64-bit hash. Changing it, the multiplier or the order of the
  // two steps in byte() would give the same study another hash, and tables already written would
  // no longer match.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  void add(std::string_view s) {
    // The length first, so that no two lists of texts run together.
    const std::string length = std::to_string(s.size()) + ":";
    // "ab","c" goes in as 2:ab1:c and "a","bc" as 1:a2:bc; without the lengths both would be abc.
    for (const char c : length) byte(c);
    for (const char c : s) byte(c);
  }
  void byte(char c) {
    // Through unsigned char, since where char is signed a byte above 127 would set the upper bits
    // too and the hash would depend on the platform.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
};

}  // namespace

// Splits one line into its fields, which may be quoted. There is always at least one field: an
// empty line gives one empty text, and "a," gives "a" and an empty one. `where` heads the messages
// and gets the byte column, counted from 1, after it.
std::vector<std::string> splitCsvLine(std::string_view line, std::string_view where) {
  std::vector<std::string> fields;
  std::string field;
  std::size_t i = 0;
  for (;;) {
    field.clear();
    if (i < line.size() && line[i] == '"') {
      const std::size_t open = i;
      ++i;
      for (;;) {
        if (i >= line.size())
          throw StudyError(std::string(where) + ":" + std::to_string(open + 1) +
                           ": quote not closed");
        if (line[i] == '"') {
          // A doubled quote stands for one quote in the text; a single one closes the field. So
          // "a""b" in quotes reads as a"b.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      // After the closing quote nothing but a comma or the line's end may follow, not even a
      // blank.
      if (i < line.size() && line[i] != ',')
        throw StudyError(std::string(where) + ":" + std::to_string(i + 1) +
                         ": text after a closing quote");
    } else {
      // Without another comma find gives npos, which the minimum turns into the line's end.
      const std::size_t end = std::min(line.find(',', i), line.size());
      field.assign(line.substr(i, end - i));
      if (field.find('"') != std::string::npos)
        throw StudyError(std::string(where) + ":" + std::to_string(i + field.find('"') + 1) +
                         ": quote inside an unquoted field");
      i = end;
    }
    fields.push_back(field);
    // Tested before the comma is stepped over: after a trailing comma the loop runs once more and
    // adds the empty last field.
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return fields;
}

// The counterpart of splitCsvLine: quotes a text that would otherwise split, end the line or be
// refused, and doubles the quotes in it, so a"b becomes "a""b". Blanks at either end are quoted
// too, which keeps them visible.
std::string csvField(std::string_view text) {
  const bool plain = text.find_first_of(",\"\n\r") == std::string_view::npos &&
                     (text.empty() || (text.front() != ' ' && text.back() != ' '));
  if (plain) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

Study readStudy(std::string_view text, std::string_view source,
                const std::function<bool(std::string_view)>& isKnownName) {
  const std::vector<Line> lines = contentLines(text, source);
  if (lines.empty()) throw StudyError(std::string(source) + ": no header of setting names");
  Study s;
  {
    // The first line left after blanks and comments is the header, wherever it stands in the file.
    const Line& header = lines.front();
    s.columns = splitCsvLine(header.text, lineText(source, header.number));
    std::size_t column = 1;
    for (std::size_t i = 0; i < s.columns.size(); ++i) {
      const std::string& name = s.columns[i];
      // Names are checked before a scenario is read, so a mistyped setting is reported rather than
      // some row below it.
      if (!isKnownName(name))
        throw StudyError(at(source, header.number, column) + ": unknown setting '" + name + "'");
      for (std::size_t j = 0; j < i; ++j)
        if (s.columns[j] == name)
          throw StudyError(at(source, header.number, column) + ": setting '" + name +
                           "' is given twice");
      column += name.size() + 1;
    }
  }
  // The header is not a scenario, hence the minus one; the empty check above keeps it from
  // wrapping.
  if (lines.size() - 1 > static_cast<std::size_t>(kMaxScenarios))
    throw StudyError(std::string(source) + ": more than " + std::to_string(kMaxScenarios) +
                     " scenarios");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> row = splitCsvLine(lines[i].text, lineText(source, lines[i].number));
    // Rows must be as wide as the header, since cells are matched to settings by position alone.
    if (row.size() != s.columns.size())
      throw StudyError(lineText(source, lines[i].number) + ": " + std::to_string(row.size()) +
                       " fields where the header has " + std::to_string(s.columns.size()));
    s.cells.push_back(std::move(row));
  }
  if (s.cells.empty()) throw StudyError(std::string(source) + ": no scenarios below the header");
  return s;
}

Variation parseVariation(std::string_view text,
                         const std::function<bool(std::string_view)>& isKnownName) {
  const std::size_t eq = text.find('=');
  // The first equals sign ends the name; later ones belong to the values. An empty name is refused
  // along with a missing sign.
  if (eq == std::string_view::npos || eq == 0)
    throw StudyError("--vary takes NAME=a,b,c, not '" + std::string(text) + "'");
  Variation v{std::string(text.substr(0, eq)), {}};
  if (!isKnownName(v.name)) throw StudyError("--vary: unknown setting '" + v.name + "'");
  // A results row is one line: a value across lines would be written as a
  // quoted cell over two lines, which no reader of the table takes back.
  if (const std::size_t at = text.find_first_of("\r\n", eq + 1); at != std::string_view::npos)
    throw StudyError("--vary " + v.name + "= column " + std::to_string(at - eq) +
                     ": a value may not hold a line break");
  // Values follow the rules of a CSV line, so a quoted one may hold a comma. NAME= with nothing
  // after it gives one empty value, not none.
  v.values = splitCsvLine(text.substr(eq + 1), "--vary " + v.name + "= column");
  return v;
}

Study expand(const Study& base, const std::vector<Variation>& variations) {
  Study s;
  s.columns = base.columns;
  for (const Variation& v : variations) {
    // Searches the base columns and the variations already added, so it catches a setting varied
    // twice as well as one the study file has.
    if (std::find(s.columns.begin(), s.columns.end(), v.name) != s.columns.end())
      throw StudyError("--vary: setting '" + v.name + "' is given twice");
    s.columns.push_back(v.name);
  }
  std::vector<std::vector<std::string>> rows = base.cells;
  // Without base rows, one row of empty cells stands in, so that variations alone make a study.
  if (rows.empty()) rows.emplace_back(base.columns.size());
  std::int64_t total = static_cast<std::int64_t>(rows.size());
  for (const Variation& v : variations) {
    // An empty list would leave the grid loop below indexing a value that is not there.
    if (v.values.empty()) throw StudyError("--vary: no values for '" + v.name + "'");
    total *= static_cast<std::int64_t>(v.values.size());
    // Tested after each factor, so the product is stopped before the next multiplication and
    // before a single row is built.
    if (total > kMaxScenarios)
      throw StudyError("the study has more than " + std::to_string(kMaxScenarios) + " scenarios");
  }
  for (const std::vector<std::string>& row : rows) {
    // Odometer over the grid, the last variation fastest.
    std::vector<std::size_t> index(variations.size(), 0);
    for (;;) {
      std::vector<std::string> cells = row;
      for (std::size_t i = 0; i < variations.size(); ++i)
        cells.push_back(variations[i].values[index[i]]);
      s.cells.push_back(std::move(cells));
      // Turns the last wheel; one that reaches its end goes back to 0 and passes the turn to its
      // left. With 2 and 3 values the indices run 00, 01, 02, 10, 11, 12. When the first wheel
      // wraps too, i is 0 and the row is done; without variations i is 0 at once and the row is
      // copied once.
      std::size_t i = variations.size();
      while (i > 0 && ++index[i - 1] == variations[i - 1].values.size()) index[--i] = 0;
      if (i == 0) break;
    }
  }
  return s;
}

// Covers column names, cells and `extra`, each in its order, so reordering rows or columns makes
// another study. The two counts mark where the names end and the cells begin.
std::string studyHash(const Study& s, std::string_view extra) {
  Fnv f;
  f.add(std::to_string(s.columns.size()));
  for (const std::string& c : s.columns) f.add(c);
  f.add(std::to_string(s.cells.size()));
  for (const auto& row : s.cells)
    for (const std::string& cell : row) f.add(cell);
  f.add(extra);
  // Sixteen digits and the closing NUL. The zero padding matters: readResults refuses a hash of
  // any other length.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(f.h));
  return text;
}

std::optional<std::string> fileHash(const std::string& path) {
  // Binary mode, so that line ends are hashed as they are in the file on each platform.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Fnv f;
  char buffer[1 << 16];
  while (in) {
    in.read(buffer, sizeof buffer);
    // The last read usually fails for want of bytes but still delivers some; gcount tells how
    // many.
    for (std::streamsize i = 0; i < in.gcount(); ++i) f.byte(buffer[i]);
  }
  // Reaching the end is the normal way out of the loop. A real read error gives no hash, rather
  // than that of the part read so far.
  if (in.bad()) return std::nullopt;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(f.h));
  return text;
}

Shard parseShard(std::string_view text) {
  const auto number = [](std::string_view digits, std::int64_t& n) {
    // Nine digits fit 64 bits with room to spare. A minus sign gets through here and is caught by
    // the range test below.
    if (digits.empty() || digits.size() > 9) return false;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return ec == std::errc() && ptr == digits.data() + digits.size();
  };
  const std::size_t slash = text.find('/');
  Shard s;
  // "2/3" gives k 2 and n 3; "3", "0/3" and "4/3" are refused. Scenarios count from 1, and so does
  // K.
  if (slash == std::string_view::npos || !number(text.substr(0, slash), s.k) ||
      !number(text.substr(slash + 1), s.n) || s.n < 1 || s.k < 1 || s.k > s.n)
    throw StudyError("--shard takes K/N with 1 <= K <= N, not '" + std::string(text) + "'");
  return s;
}

std::vector<std::string> listingNumbers(const std::vector<std::string>& listing) {
  std::vector<std::string> numbers;
  for (const ListingColumn& c : kListingColumns) {
    // Each column names its status line by index; a listing that is too short makes at() throw
    // instead of reading past it.
    const std::string& line = listing.at(static_cast<std::size_t>(c.line));
    // The length is tested first, since the subtractions after it would wrap on a line shorter
    // than label and suffix. The lines come from the program, so a mismatch is a logic_error and
    // not the user's mistake.
    if (line.size() < c.label.size() + c.suffix.size() || line.compare(0, c.label.size(), c.label) ||
        line.compare(line.size() - c.suffix.size(), c.suffix.size(), c.suffix))
      throw std::logic_error("unexpected status line '" + line + "'");
    numbers.push_back(
        line.substr(c.label.size(), line.size() - c.label.size() - c.suffix.size()));
  }
  return numbers;
}

// ---- Results tables -----------------------------------------------------------

std::vector<std::int64_t> Results::missing() const {
  std::vector<std::int64_t> list;
  const std::size_t end = column(kEndColumn);
  // Steps through this shard's scenarios alone: shard 2/3 of 8 scenarios visits 2, 5 and 8. A row
  // that is there but marked kEndMissing is listed like an absent one.
  for (std::int64_t n = shard.k; n <= scenarios; n += shard.n) {
    const auto it = rows.find(n);
    if (it == rows.end() || (end != std::string::npos && it->second[end] == kEndMissing))
      list.push_back(n);
  }
  return list;
}

bool Results::anyFailed() const {
  const std::size_t end = column(kEndColumn);
  // A table without an end column cannot tell, and indexing with npos would be out of range. Rows
  // marked missing do not count as failed.
  if (end == std::string::npos) return false;
  return std::any_of(rows.begin(), rows.end(), [end](const auto& row) {
    return row.second[end] == kEndError || row.second[end] == kEndInternalError;
  });
}

std::size_t Results::column(std::string_view name) const {
  const auto it = std::find(columns.begin(), columns.end(), name);
  // npos stands for an absent column; a caller has to test for it before indexing a row.
  return it == columns.end() ? std::string::npos : static_cast<std::size_t>(it - columns.begin());
}

std::string figureText(std::optional<double> value) {
  // JSON has no number for NaN or infinity, so they become an empty text like an absent value,
  // which resultsJson turns into null.
  if (!value || !std::isfinite(*value)) return {};
  // The library writes a short text that reads back as the same double, with a point whatever the
  // locale.
  return nlohmann::json(*value).dump();
}

std::string resultsCsv(const Results& r) {
  // readResults takes this line apart piece by piece, so wording, order and commas have to stay in
  // step with it.
  std::string text = "# gaugelab study " + r.hash + ", " + std::to_string(r.scenarios) +
                     " scenarios, format " + std::to_string(kResultsFormat);
  // Left out for a whole table; the reader then keeps its default shard.
  if (!r.shard.whole())
    text += ", shard " + std::to_string(r.shard.k) + "/" + std::to_string(r.shard.n);
  text += '\n';
  const auto addRow = [&text](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) text += ',';
      text += csvField(cells[i]);
    }
    text += '\n';
  };
  addRow(r.columns);
  for (const auto& [number, cells] : r.rows) addRow(cells);
  return text;
}

Results readResults(std::string_view text, std::string_view source) {
  // Goes through the stream reader, so that both ways in share one set of rules.
  std::istringstream in{std::string(text)};
  return readResults(in, source);
}

Results readResults(std::istream& in, std::string_view source) {
  LineStream lines(in, source);
  Line line;
  Results r;
  constexpr std::string_view kTag = "# gaugelab study ";
  if (!lines.next(line) || line.text.substr(0, kTag.size()) != kTag)
    throw StudyError(std::string(source) + ": not a results table of gaugelab-cli study");
  {
    // "# gaugelab study HASH, N scenarios[, format F][, shard K/N]"
    const std::string meta(line.text.substr(kTag.size()));
    const std::string where = lineText(source, line.number);
    char hash[17] = {};
    long long n = 0;
    // Stays 0 when the word "scenarios" does not match, because sscanf returns 2 before reaching
    // %n. The rest is then the whole line, which the tests below refuse.
    int used = 0;
    if (std::sscanf(meta.c_str(), "%16[0-9a-f], %lld scenarios%n", hash, &n, &used) != 2 ||
        std::string_view(hash).size() != 16 || n < 1 || n > kMaxScenarios)
      throw StudyError(where + ": malformed study line");
    r.hash = hash;
    r.scenarios = n;
    std::string_view rest = std::string_view(meta).substr(static_cast<std::size_t>(used));
    // A plain decimal number after `label`, taken off the front of rest.
    const auto field = [&rest](std::string_view label, long long& value) {
      // From ", format 2, shard 1/4" the label ", format " takes the 2 and leaves ", shard 1/4".
      // Nothing is taken off when the label or its number does not fit.
      if (rest.substr(0, label.size()) != label) return false;
      const std::string_view digits = rest.substr(label.size());
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec != std::errc() || ptr == digits.data() || digits.front() == '-') return false;
      rest.remove_prefix(label.size() + static_cast<std::size_t>(ptr - digits.data()));
      return true;
    };
    // A study line without a format field counts as format 1.
    long long format = 1;
    if (rest.substr(0, 9) == ", format " && !field(", format ", format))
      throw StudyError(where + ": malformed study line");
    // After the format a shard may follow and nothing else.
    if (!rest.empty()) {
      long long k = 0, of = 0;
      if (!field(", shard ", k) || !field("/", of) || !rest.empty())
        throw StudyError(where + ": malformed study line");
      // Passed on as text so that the rules of --shard, 1 <= K <= N, hold here too.
      r.shard = parseShard(std::to_string(k) + "/" + std::to_string(of));
    }
    if (format < kResultsFormat)
      throw StudyError(where + ": results of format " + std::to_string(format) +
                       ", from an earlier gaugelab-cli without the accuracy figures; run "
                       "the study again instead of mixing the two");
    if (format > kResultsFormat)
      throw StudyError(where + ": results of format " + std::to_string(format) +
                       ", newer than this gaugelab-cli reads (" + std::to_string(kResultsFormat) +
                       ")");
  }
  bool header = false;
  // Skips further comment lines above the header. front() needs no test, since LineStream returns
  // no blank line.
  while ((header = lines.next(line)) && line.text.front() == '#') {
  }
  if (!header) throw StudyError(std::string(source) + ": no header");
  r.columns = splitCsvLine(line.text, lineText(source, line.number));
  // Other methods rely on both: the first cell is the scenario's number, and mergeResults indexes
  // rows by the end column without a test.
  if (r.columns.empty() || r.columns[0] != "scenario" || r.column(kEndColumn) == std::string::npos)
    throw StudyError(lineText(source, line.number) +
                     ": the header does not start with scenario or has no end column");
  while (lines.next(line)) {
    const std::string where = lineText(source, line.number);
    std::vector<std::string> cells = splitCsvLine(line.text, where);
    // With this, a row can be indexed by any column the header has.
    if (cells.size() != r.columns.size())
      throw StudyError(where + ": " + std::to_string(cells.size()) + " fields where the header has " +
                       std::to_string(r.columns.size()));
    std::int64_t n = 0;
    const std::string& t = cells[0];
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The whole cell must be a number from 1 to the count, and one this shard holds: in shard 2/3
    // a row for scenario 4 is refused.
    if (ec != std::errc() || ptr != t.data() + t.size() || n < 1 || n > r.scenarios ||
        !r.shard.holds(n))
      throw StudyError(where + ":1: scenario '" + t + "' is not one of this table's");
    if (!r.rows.emplace(n, std::move(cells)).second)
      throw StudyError(where + ":1: scenario " + t + " is given twice");
  }
  return r;
}

std::string resultsJson(const Results& r) {
  // The ordered kind keeps keys as they are inserted, so each object shows its cells in the
  // table's column order.
  nlohmann::ordered_json doc;
  doc["study"] = r.hash;
  doc["scenarios"] = r.scenarios;
  doc["columns"] = r.columns;
  // Settings stay texts, as typed; the scenario number and the listing's
  // figures are numbers.
  std::set<std::size_t> numeric = {0, r.column(kLearnedOffsetColumn)};
  // A column the table lacks puts npos into the set, which does no harm: no cell has that index.
  for (const ListingColumn& c : kListingColumns) numeric.insert(r.column(c.name));
  for (const model::accuracy::FigureName& f : model::accuracy::kFigureNames)
    numeric.insert(r.column(f.name));
  const std::size_t warnings = r.column(kWarningsColumn);
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& [number, cells] : r.rows) {
    nlohmann::ordered_json row;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // In a numeric column a number stays a number and an empty cell becomes null; other text
      // there is kept as a string rather than lost.
      double value = 0;
      if (i == 0)
        row[r.columns[i]] = number;
      else if (numeric.count(i) && isNumberCell(cells[i], value))
        row[r.columns[i]] = value;
      else if (numeric.count(i) && cells[i].empty())
        row[r.columns[i]] = nullptr;
      else if (i == warnings) {
        nlohmann::ordered_json kinds = nlohmann::ordered_json::array();
        // Cuts the cell at the separators. An empty cell skips the loop and gives an empty array,
        // and a separator at the end adds no empty entry.
        for (std::size_t at = 0; at < cells[i].size();) {
          const std::size_t end = std::min(cells[i].find(kWarningSeparator, at), cells[i].size());
          kinds.push_back(cells[i].substr(at, end - at));
          at = end + 1;
        }
        row[r.columns[i]] = std::move(kinds);
      } else
        row[r.columns[i]] = cells[i];
    }
    rows.push_back(std::move(row));
  }
  doc["rows"] = std::move(rows);
  // A setting's text or an error message may hold bytes that are not UTF-8
  // (a study file in another encoding); JSON cannot, so they are replaced.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Needs one source name per part, in the same order, for the messages. The first part sets what
// the others have to match; the shard is not taken over from it.
Results mergeResults(const std::vector<Results>& parts, const std::vector<std::string>& sources) {
  if (parts.empty()) throw StudyError("merge needs at least one part");
  Results whole;
  whole.hash = parts[0].hash;
  whole.scenarios = parts[0].scenarios;
  whole.columns = parts[0].columns;
  // Which part gave each scenario, so that a clash can name both files.
  std::map<std::int64_t, std::size_t> holder;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const Results& part = parts[p];
    if (part.hash != whole.hash || part.scenarios != whole.scenarios)
      throw StudyError(sources[p] + ": a part of another study (study " + part.hash + ", not " +
                       whole.hash + " as " + sources[0] + ")");
    // Equal columns in equal order let rows be copied as they are, without matching cells by name.
    if (part.columns != whole.columns)
      throw StudyError(sources[p] + ": other columns than " + sources[0]);
    const std::size_t end = part.column(kEndColumn);
    for (const auto& [n, cells] : part.rows) {
      // Skipped before it is noted in `holder`, so another part may still supply a scenario that
      // this one marks as missing.
      if (cells[end] == kEndMissing) continue;
      const auto [it, fresh] = holder.emplace(n, p);
      if (!fresh)
        throw StudyError("scenario " + std::to_string(n) + " is in both " + sources[it->second] +
                         " and " + sources[p]);
      whole.rows.emplace(n, cells);
    }
  }
  // Looked for after the last part, when gaps are final. A scenario that ended in an error has its
  // row and is no gap.
  const std::vector<std::int64_t> missing = whole.missing();
  if (!missing.empty()) {
    std::string list;
    // Names the first 20 at most, to keep the message readable; the count in front is the full
    // one.
    for (std::size_t i = 0; i < missing.size() && i < 20; ++i)
      list += (i ? ", " : "") + std::to_string(missing[i]);
    if (missing.size() > 20) list += ", ...";
    throw StudyError(std::to_string(missing.size()) + " of " + std::to_string(whole.scenarios) +
                     " scenarios are in no part: " + list);
  }
  return whole;
}

}  // namespace formats::study
