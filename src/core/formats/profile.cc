/*
 * Reads a log of time, current and perhaps temperature in many column layouts, and plays it as
 * schedule segments. LineReader cuts the stream into lines; Reader settles the layout from the
 * header, a comment or the columns option when it is built, then turns each line into a checked
 * row in seconds, CA and °C. check runs a whole log through a Reader and sums it up. Source needs
 * that summary: it opens the log again, reads one row ahead to know where each segment ends, and
 * refuses a log that no longer matches the summary. Its later passes come from cached rows or a
 * reopened stream, shifted in time.
 */
#include "core/formats/profile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <system_error>
#include <vector>

#include "core/numeric/numeric.h"
#include "core/text/decimal_field.h"
#include "core/text/numtext.h"
#include "core/text/visible_text.h"

namespace formats::profile {

namespace {

using numeric::Ext;

// Must stay larger than kMaxLineBytes: LineReader refills while up to that many unread bytes
// remain, and needs room behind them.
constexpr std::size_t kBufferBytes = std::size_t{1} << 18;
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 16;
// A field quoted in a message is cut to this many bytes.
constexpr std::size_t kQuotedBytes = 40;

std::string quoted(std::string_view text) {
  std::string q = "'";
  // A text of 40 bytes is shown whole; one of 41 shows its first 40 and an ellipsis.
  if (text.size() > kQuotedBytes) {
    q.append(text.substr(0, kQuotedBytes)).append("…");
  } else {
    q.append(text);
  }
  return q + "'";
}

// Names and fields from the file show as visible escapes: a NUL cannot cut
// the message, a carriage return or an escape sequence cannot garble it.
std::string errorText(std::int64_t line, int column, std::string_view columnName,
                      std::string_view message) {
  std::string text = "line " + text::numtext::integerText(line);
  if (column > 0) {
    text += ", column " + text::numtext::integerText(column);
    if (!columnName.empty())
      text.append(" (").append(text::visible_text::visibleText(columnName)).append(")");
  }
  return text.append(": ").append(text::visible_text::visibleText(message));
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Splits a stream into lines, with a bounded buffer.
class LineReader {
 public:
  explicit LineReader(std::istream& in)
      : in_(in), buffer_(std::make_unique_for_overwrite<char[]>(kBufferBytes)) {}

  // The next line without its end (LF or CRLF); false at the end.
  bool next(std::string_view& line) {
    // Each round looks for a newline in the unread bytes and refills if there is none. The view
    // handed out points into the buffer and holds until the following call, as fill() moves the
    // bytes.
    for (;;) {
      const char* begin = buffer_.get() + pos_;
      const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', end_ - pos_));
      if (newline != nullptr) {
        const std::size_t length = static_cast<std::size_t>(newline - begin);
        // Counted before the length test, so that the refusal names this line and not the one
        // before.
        ++line_;
        if (length > kMaxLineBytes) throw tooLong();
        pos_ += length + 1;
        line = withoutCarriageReturn({begin, length});
        return true;
      }
      // Refuses an endless line without reading on. It also guarantees fill() at least 262144 -
      // 65536 = 196608 free bytes.
      if (end_ - pos_ > kMaxLineBytes) {
        ++line_;
        throw tooLong();
      }
      // The last line may lack its newline and is still handed out. After a final newline nothing
      // is left, so no empty line follows.
      if (atEnd_) {
        if (pos_ == end_) return false;
        ++line_;
        line = withoutCarriageReturn({begin, end_ - pos_});
        pos_ = end_;
        return true;
      }
      fill();
    }
  }

  std::int64_t line() const { return line_; }
  // True from the first line's return until the second is read; readHeader looks for a byte-order
  // mark then.
  bool startOfFile() const { return line_ == 1; }

 private:
  static std::string_view withoutCarriageReturn(std::string_view s) {
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
  }

  ProfileError tooLong() const {
    return ProfileError(line_, 0, "",
                        "the line is longer than " + text::numtext::integerText(kMaxLineBytes) +
                            " bytes; is this a profile?");
  }

  void fill() {
    // Moves the unread start of a line to the front so that the rest can be read behind it. The
    // ranges may overlap, hence memmove.
    std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    in_.read(buffer_.get() + end_, static_cast<std::streamsize>(kBufferBytes - end_));
    end_ += static_cast<std::size_t>(in_.gcount());
    // Tested first, because a bad stream also counts as !in_ and would pass for a normal end of
    // file.
    if (in_.bad()) throw std::runtime_error("the profile could not be read");
    // A read that comes up short sets eof and fail; the bytes it did get are already counted in
    // end_.
    if (!in_) atEnd_ = true;
  }

  std::istream& in_;
  std::unique_ptr<char[]> buffer_;  // bytes past end_ are never read
  // Unread bytes lie from pos_ to end_, with pos_ <= end_ <= kBufferBytes.
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
  // The number of the line last handed out or refused, from 1; 0 before the first.
  std::int64_t line_ = 0;
};

// The rule for lines between rows; readHeader applies the same one before the header, but keeps
// the last comment.
bool skipped(std::string_view line) {
  const std::string_view t = trimmed(line);
  return t.empty() || t.front() == '#';
}

// The values index the candidates array in takeNames, which has four places; a new role needs a
// larger one.
enum class Role : unsigned char { None, Time, Current, Temperature };

// A column name as it is matched: ASCII letters in lower case and digits;
// spaces and punctuation dropped; other bytes (°, µ) kept.
std::string normalised(std::string_view name) {
  std::string key;
  for (const char c : name) {
    // Where char is signed, the bytes of ° or µ would be negative and fail the 0x80 comparison.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') {
      key += static_cast<char>(u - 'A' + 'a');
    } else if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u >= 0x80) {
      key += c;
    }
  }
  return key;
}

// Of the two units, the one belonging to the role counts; the other is a filler.
struct KnownName {
  std::string_view key;  // normalised
  Role role;
  TimeUnit timeUnit;
  CurrentUnit currentUnit;
};

constexpr KnownName asTime(std::string_view key, TimeUnit unit) {
  return {key, Role::Time, unit, CurrentUnit::CA};
}
constexpr KnownName asCurrent(std::string_view key, CurrentUnit unit) {
  return {key, Role::Current, TimeUnit::s, unit};
}
constexpr KnownName asTemperature(std::string_view key) {
  return {key, Role::Temperature, TimeUnit::s, CurrentUnit::CA};
}

// The names written by this program, cyclers, drive-cycle files and
// current loggers, normalised. The README's table lists them as written.
constexpr KnownName kNames[] = {
    asTime("times", TimeUnit::s),  // time_s, Time [s], time/s
    asTime("timesec", TimeUnit::s),
    asTime("testtimes", TimeUnit::s),  // Test_Time(s), Test Time (s)
    asTime("testtimesec", TimeUnit::s),
    asTime("testtimesecond", TimeUnit::s),
    asTime("totaltimes", TimeUnit::s),
    asTime("timems", TimeUnit::ms),
    asTime("timestampms", TimeUnit::ms),
    asTime("timemin", TimeUnit::min),
    asTime("timeh", TimeUnit::h),
    asTime("datetime", TimeUnit::DateTime),  // Date_Time, DateTime
    asCurrent("currentca", CurrentUnit::CA),
    asCurrent("currentmca", CurrentUnit::mCA),
    asCurrent("currenta", CurrentUnit::A),  // current_A, Current [A], Current(A)
    asCurrent("currentma", CurrentUnit::mA),
    asCurrent("currentua", CurrentUnit::uA),
    asCurrent("current\u00b5a", CurrentUnit::uA),  // micro sign
    asCurrent("current\u03bca", CurrentUnit::uA),  // Greek mu
    asCurrent("ia", CurrentUnit::A),               // I/A
    asCurrent("ima", CurrentUnit::mA),             // I/mA, <I>/mA
    asCurrent("amps", CurrentUnit::A),
    asCurrent("currentampere", CurrentUnit::A),
    asTemperature("temperaturec"),  // temperature_C, Temperature [C]
    asTemperature("temperature\u00b0c"),
    asTemperature("tempc"),
    asTemperature("temp\u00b0c"),
    asTemperature("t\u00b0c"),  // T/°C
    asTemperature("auxtemperature1c"),
    asTemperature("temperaturecelsius"),
};

// The names this program writes: a header of these alone is the native form.
constexpr std::string_view kNativeNames[] = {"time_s", "current_CA", "current_mCA", "current_A",
                                             "temperature_C"};

// Returns an entry of the constant table, so the pointer stays valid, or nullptr for an unknown
// name. "Time [s]" and "time/s" both become "times" and find the same entry.
const KnownName* knownName(std::string_view name) {
  const std::string key = normalised(name);
  for (const KnownName& k : kNames)
    if (k.key == key) return &k;
  return nullptr;
}

// Compares the name as written, not normalised: "Time [s]" is known but not native.
bool isNative(std::string_view name) {
  for (const std::string_view n : kNativeNames)
    if (n == name) return true;
  return false;
}

// Cyclers write the unit in parentheses (`Current(A)`) or after a slash
// (`I/mA`), or spell it out in a long name (`current_ampere`); drive-cycle
// files and loggers write `Current [A]`, `current_A` or `Amps`.
bool isCyclerName(std::string_view name) {
  // Looks at the name as written, since normalising drops the very signs that tell the styles
  // apart: "Current(A)" and "Current [A]" have the same key.
  if (name.find('(') != std::string_view::npos || name.find('/') != std::string_view::npos)
    return true;
  const std::string key = normalised(name);
  return key == "currentampere" || key == "testtimesecond" || key == "temperaturecelsius";
}

std::string_view unitText(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::s:
      return "s";
    case TimeUnit::ms:
      return "ms";
    case TimeUnit::min:
      return "min";
    case TimeUnit::h:
      return "h";
    // A description for layoutText, not a unit; optionName handles this case before it asks for a
    // unit.
    case TimeUnit::DateTime:
      return "date and time, from the first row";
  }
  return "";
}

std::string_view unitText(CurrentUnit unit) {
  switch (unit) {
    case CurrentUnit::CA:
      return "CA";
    case CurrentUnit::mCA:
      return "mCA";
    case CurrentUnit::A:
      return "A";
    case CurrentUnit::mA:
      return "mA";
    case CurrentUnit::uA:
      return "\u00b5A";
  }
  return "";
}

std::string_view roleText(Role role) {
  switch (role) {
    case Role::Time:
      return "time";
    case Role::Current:
      return "current";
    case Role::Temperature:
      return "temperature";
    case Role::None:
      break;
  }
  return "";
}

// CA and mCA are already relative to the capacity; the other units are divided by it in
// Reader::next.
bool needsCapacity(CurrentUnit unit) {
  return unit == CurrentUnit::A || unit == CurrentUnit::mA || unit == CurrentUnit::uA;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count to the year before, so that a leap day is the last day of a year
  // that starts in March.
  y -= m <= 2;
  // Division truncates toward zero; taking 399 off first makes it round down for years below 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. January is month 10 of such a year, so 5 January gives (153 * 10 + 2) / 5
  // + 5 - 1 = 310.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2024-01-05: era 5, year 23 of it, day 8710, so 730485 + 8710 - 719468 = 19727.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "2024-01-05 10:00:00[.fff]" (or with a 'T') as seconds from 1970, with
// its fraction; false where the text is no such date and time.
bool dateTimeSeconds(std::string_view text, std::int64_t& seconds, long double& fraction) {
  text = trimmed(text);
  // Reads exactly `n` digits from `at`; a sign or a blank among them fails.
  auto digits = [&text](std::size_t at, std::size_t n, unsigned& out) {
    if (at + n > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
  };
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The length comes first, because the single characters up to index 18 are then read without
  // further tests.
  if (text.size() < 19 || !digits(0, 4, y) || text[4] != '-' || !digits(5, 2, mo) ||
      text[7] != '-' || !digits(8, 2, d) || (text[10] != ' ' && text[10] != 'T') ||
      !digits(11, 2, h) || text[13] != ':' || !digits(14, 2, mi) || text[16] != ':' ||
      !digits(17, 2, s))
    return false;
  // A second of 60 is let through for leap seconds and counts as the first second of the next
  // minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
  fraction = 0;
  if (text.size() > 19) {
    if (text[19] != '.' || text.size() == 20) return false;
    try {
      // The text is passed with its point, so ".250" gives 0.25.
      fraction = text::decimal_field::value(text.substr(19));
    } catch (const text::numtext::ConversionError&) {
      return false;
    }
    // Digits alone may follow the point, whatever other number forms the conversion takes.
    for (std::size_t i = 20; i < text.size(); ++i)
      if (text[i] < '0' || text[i] > '9') return false;
  }
  // No time zone enters; dateTime uses differences between rows, where a constant offset cancels.
  seconds = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  return true;
}

// Splits a line at the separator, fields trimmed.
std::vector<std::string_view> splitFields(std::string_view line, char separator) {
  // Empty fields are kept, so a line with n separators gives n + 1 fields, and an empty line gives
  // one. The views share the line's lifetime.
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t cut = line.find(separator);
    fields.push_back(trimmed(line.substr(0, cut)));
    if (cut == std::string_view::npos) return fields;
    line.remove_prefix(cut + 1);
  }
}

// The first character decides: "0.5;1" or "-1,2" is taken for a row, "time_s,current_A" for a
// header.
bool startsNumeric(std::string_view line) {
  const std::string_view t = trimmed(line);
  if (t.empty()) return false;
  const char lead = t.front();
  return (lead >= '0' && lead <= '9') || lead == '-' || lead == '+' || lead == '.';
}

}  // namespace

// The message already holds line and column as text; the fields keep them apart for callers that
// act on them, as they do with what is missing.
ProfileError::ProfileError(std::int64_t line, int column, std::string_view columnName,
                           std::string_view message, Missing missing)
    : std::runtime_error(errorText(line, column, columnName, message)),
      line_(line),
      column_(column),
      missing_(missing) {}

// What the Reader keeps between rows. Only readHeader and the methods it calls change the layout
// and the roles; next() relies on both staying fixed.
struct Reader::Impl {
  Impl(std::istream& in, const Options& options) : lines(in), options(options) {}

  LineReader lines;
  Options options;
  Layout layout;
  std::vector<Role> roles;  // by column, from 1
  // Set at the end of the first accepted row. Until then dateTime takes its origin from the row,
  // and the time order is not tested.
  bool haveRow = false;
  // In seconds, after unit conversion, so that it compares with the next row's converted time.
  long double previousTime = 0;
  std::int64_t equalTimes = 0;
  // A headerless file's first row, read while looking for the header.
  std::string pendingRow;
  bool hasPending = false;
  // A date-time column's first row, from which its times count.
  std::int64_t firstDateSeconds = 0;
  long double firstDateFraction = 0;
  // The line a header's refusal names, where it is not the line last read.
  std::int64_t headerErrorLine = 0;

  void readHeader();
  void takeNames(std::vector<std::string> names);
  void takePicks(std::vector<std::string> fileNames, bool fileHasHeader);
  void settleLayout();
  long double field(std::string_view text, int column) const;
  long double dateTime(std::string_view text, int column);
  [[noreturn]] void fail(int column, std::string_view message,
                         Missing missing = Missing::Nothing) const {
    // The column's name is added where there is one. Column 0, a column past the header's, and
    // refusals before the names are known go without.
    const std::vector<std::string>& names = layout.names;
    throw ProfileError(headerErrorLine > 0 ? headerErrorLine : lines.line(), column,
                       column > 0 && column <= static_cast<int>(names.size())
                           ? std::string_view(names[static_cast<std::size_t>(column - 1)])
                           : std::string_view(),
                       message, missing);
  }
};

namespace {

// The name a column of this role and unit has in the columns option.
std::string optionName(Role role, TimeUnit timeUnit, CurrentUnit currentUnit) {
  // Gives a name that knownName finds again, so the advice in a refusal can be typed as it stands:
  // "date_time" normalises to "datetime".
  if (role == Role::Time)
    return timeUnit == TimeUnit::DateTime ? "date_time" : "time_" + std::string(unitText(timeUnit));
  if (role == Role::Current)
    return "current_" + std::string(currentUnit == CurrentUnit::uA ? "uA" : unitText(currentUnit));
  return "temperature_C";
}

// Copies the fields, since the names must outlive the line buffer they are cut from.
std::vector<std::string> ownedFields(std::string_view line, char separator) {
  std::vector<std::string> names;
  for (const std::string_view f : splitFields(line, separator)) names.emplace_back(f);
  return names;
}

}  // namespace

void Reader::Impl::readHeader() {
  std::string_view line;
  std::string lastComment;
  std::int64_t lastCommentLine = 0;
  for (;;) {
    if (!lines.next(line)) {
      if (lines.line() == 0) throw ProfileError(1, 0, "", "the file is empty");
      throw ProfileError(lines.line(), 0, "", "no header: only blank lines and comments",
                         Missing::Header);
    }
    // The mark would otherwise become part of the first field and hide a comment's # or a first
    // digit.
    if (lines.startOfFile()) {
      if (line.starts_with("\xEF\xBB\xBF")) {
        line.remove_prefix(3);
      } else if (line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF")) {
        fail(0, "the file is UTF-16 text; save it as UTF-8 or plain text");
      }
    }
    const std::string_view t = trimmed(line);
    if (t.empty()) continue;
    // Leaves `line` at the first line with content, which the rest of the method treats as header
    // or first row.
    if (t.front() != '#') break;
    std::string_view comment = t;
    while (!comment.empty() && comment.front() == '#') comment.remove_prefix(1);
    // A copy, because the next call of lines.next() may overwrite the buffer the view points into.
    lastComment = trimmed(comment);
    lastCommentLine = lines.line();
  }
  const bool headerless = startsNumeric(line);
  // The first of the three signs in the line decides. If there is none, the layout's default
  // separator stays.
  const std::size_t at = line.find_first_of(",;\t");
  if (at != std::string_view::npos) layout.separator = line[at];

  // The option goes before whatever the file says about its columns, be it a header or a comment.
  if (!options.columns.empty()) {
    layout.headerFrom = HeaderFrom::Option;
    if (headerless) {
      // The first row has been consumed while looking for a header; it is copied here, and
      // Reader::next hands it out first.
      pendingRow.assign(line);
      hasPending = true;
    } else {
      layout.headerLine = lines.line();
    }
    // One '=' anywhere makes the whole option a list of picks; otherwise it lists the names of all
    // columns in order.
    if (options.columns.find('=') != std::string_view::npos) {
      takePicks(headerless ? std::vector<std::string>() : ownedFields(line, layout.separator),
                !headerless);
    } else {
      std::vector<std::string> names;
      for (const std::string_view n : splitFields(options.columns, ',')) names.emplace_back(n);
      // A list of another length would give columns the wrong names, so it is refused. Without a
      // header the rows are held against the list in Reader::next.
      if (!headerless && static_cast<int>(ownedFields(line, layout.separator).size()) !=
                             static_cast<int>(names.size()))
        fail(0, "the columns option names " +
                    text::numtext::integerText(static_cast<std::int64_t>(names.size())) +
                    " columns, the header " +
                    text::numtext::integerText(
                        static_cast<std::int64_t>(ownedFields(line, layout.separator).size())));
      takeNames(std::move(names));
    }
  } else if (headerless) {
    // Drive-cycle files name their columns in the last comment before the
    // numbers: taken where it names a column this reader knows.
    const std::size_t cut = lastComment.find_first_of(",;\t");
    bool commentNames = false;
    if (cut != std::string::npos) {
      // One known name is enough to take the comment as the header; prose with a comma but no such
      // name is not.
      for (const std::string_view n : splitFields(lastComment, lastComment[cut]))
        if (knownName(n) != nullptr) commentNames = true;
    }
    if (!commentNames)
      fail(0, "no header: the first line must name the columns, e.g. time_s,current_mCA",
           Missing::Header);
    // The comment's separator wins where the two differ. A row "0,5;1" shows a comma first, but
    // under "# time_s;current_A" both are split at semicolons.
    if (at == std::string_view::npos || line[at] != lastComment[cut])
      layout.separator = lastComment[cut];
    pendingRow.assign(line);
    hasPending = true;
    layout.headerFrom = HeaderFrom::Comment;
    layout.headerLine = lastCommentLine;
    // The line last read is the first row, but refusals from takeNames and settleLayout concern
    // the comment above it.
    headerErrorLine = lastCommentLine;
    takeNames(ownedFields(lastComment, layout.separator));
  } else {
    // A line without a separator has one column, which cannot hold both time and current.
    if (at == std::string_view::npos)
      fail(0,
           "the header must name time_s and a current column, separated by a comma, "
           "semicolon or tab");
    layout.headerLine = lines.line();
    takeNames(ownedFields(line, layout.separator));
  }
  settleLayout();
  // From here on refusals concern rows again and must name the line last read.
  headerErrorLine = 0;
}

// Column names in order: each a known name, or a column to skip.
void Reader::Impl::takeNames(std::vector<std::string> names) {
  layout.columns = static_cast<int>(names.size());
  // One more than the columns, as they count from 1; place 0 stays unused.
  roles.assign(names.size() + 1, Role::None);
  // Stored before the names are judged, because fail() takes the column's name from here.
  layout.names = std::move(names);
  struct Candidate {
    int column;
    const KnownName* name;
  };
  std::vector<Candidate> candidates[4];
  for (int column = 1; column <= layout.columns; ++column) {
    const std::string& name = layout.names[static_cast<std::size_t>(column - 1)];
    const KnownName* known = knownName(name);
    if (known == nullptr) {
      // An empty name or "-" marks a column left out on purpose, so it is not reported as ignored.
      if (!name.empty() && name != "-") layout.ignored.push_back(name);
      continue;
    }
    candidates[static_cast<int>(known->role)].push_back({column, known});
  }
  // A cycler writes a date and time beside its test time: the test time
  // counts, the date and time is only read where it is the only time.
  std::vector<Candidate>& times = candidates[static_cast<int>(Role::Time)];
  if (times.size() > 1) {
    std::vector<Candidate> numeric;
    for (const Candidate& c : times) {
      if (c.name->timeUnit == TimeUnit::DateTime) {
        layout.ignored.push_back(layout.names[static_cast<std::size_t>(c.column - 1)]);
      } else {
        numeric.push_back(c);
      }
    }
    // Replaced just where a numeric time is left. If all are date-times the list stays, and two of
    // them are refused below like other doubles.
    if (!numeric.empty()) times = numeric;
  }
  for (const Role role : {Role::Time, Role::Current, Role::Temperature}) {
    const std::vector<Candidate>& c = candidates[static_cast<int>(role)];
    // Two columns for one role are refused rather than guessed at; the message proposes the first
    // in the form of a pick, such as current_mA=3.
    if (c.size() > 1) {
      const auto quotedName = [this](const Candidate& x) {
        return quoted(std::string_view(layout.names[static_cast<std::size_t>(x.column - 1)])) +
               " in column " + text::numtext::integerText(x.column);
      };
      fail(c[1].column, "two " + std::string(roleText(role)) + " columns, " + quotedName(c[0]) +
                            " and " + quotedName(c[1]) +
                            "; choose one with the columns option, e.g. " +
                            optionName(role, c[0].name->timeUnit, c[0].name->currentUnit) + "=" +
                            text::numtext::integerText(c[0].column));
    }
    if (c.empty()) continue;
    roles[static_cast<std::size_t>(c[0].column)] = role;
    if (role == Role::Time) {
      layout.timeColumn = c[0].column;
      layout.timeUnit = c[0].name->timeUnit;
    } else if (role == Role::Current) {
      layout.currentColumn = c[0].column;
      layout.unit = c[0].name->currentUnit;
    } else {
      layout.temperatureColumn = c[0].column;
    }
  }
}

// The columns option's picks, NAME=SOURCE: the role and unit from the name,
// the column by its number or its name in the header.
void Reader::Impl::takePicks(std::vector<std::string> fileNames, bool fileHasHeader) {
  std::vector<std::pair<const KnownName*, int>> picks;
  // The number of columns in the header; 0 without one, until the first row has been split.
  int widest = static_cast<int>(fileNames.size());
  for (const std::string_view pick : splitFields(options.columns, ',')) {
    const std::size_t eq = pick.find('=');
    const std::string_view key = trimmed(pick.substr(0, eq));
    const std::string_view source =
        eq == std::string_view::npos ? std::string_view() : trimmed(pick.substr(eq + 1));
    const KnownName* known = knownName(key);
    // The left side must be a name this reader knows, since it carries role and unit.
    // "current_mA=Strom" passes, "Strom=3" does not.
    if (eq == std::string_view::npos || known == nullptr || source.empty())
      fail(0, "the columns option's " + quoted(pick) +
                  " is no pick NAME=COLUMN, e.g. current_mA=3 or current_mA=Strom");
    int column = 0;
    // Digits alone mean a column number, so a header field named "3" cannot be picked by its name.
    if (source.find_first_not_of("0123456789") == std::string_view::npos) {
      // Six digits reach at most 999999, which an int holds; longer texts could overflow in the
      // sum below.
      if (source.size() > 6) fail(0, "the columns option picks column " + quoted(source));
      for (const char c : source) column = column * 10 + (c - '0');
      // Without a header the upper limit is not known yet; it is tested against the first row
      // further down.
      if (column < 1 || (fileHasHeader && column > widest))
        fail(0, "the columns option picks column " + std::string(source) +
                    (fileHasHeader ? "; the header names " + text::numtext::integerText(widest)
                                   : std::string()));
    } else {
      if (!fileHasHeader)
        fail(0, "the columns option picks " + quoted(source) +
                    " by name, but the file has no header: pick by number");
      const std::string wanted = normalised(source);
      // An exact match in any column goes before a normalised one, so two names that differ in
      // case or punctuation can still be told apart. Within each search the leftmost match wins.
      for (int i = 1; i <= widest && column == 0; ++i)
        if (fileNames[static_cast<std::size_t>(i - 1)] == source) column = i;
      for (int i = 1; i <= widest && column == 0; ++i)
        if (normalised(fileNames[static_cast<std::size_t>(i - 1)]) == wanted) column = i;
      if (column == 0) fail(0, "the header has no column " + quoted(source));
    }
    picks.emplace_back(known, column);
  }
  if (!fileHasHeader) {
    // The rows tell how many columns there are.
    widest = static_cast<int>(splitFields(pendingRow, layout.separator).size());
    for (const auto& p : picks)
      if (p.second > widest)
        fail(0, "the columns option picks column " + text::numtext::integerText(p.second) +
                    "; the first row has " + text::numtext::integerText(widest));
    fileNames.clear();
    for (int i = 1; i <= widest; ++i)
      fileNames.push_back("column " + text::numtext::integerText(i));
  }
  layout.columns = widest;
  roles.assign(static_cast<std::size_t>(widest) + 1, Role::None);
  layout.names = std::move(fileNames);
  for (const auto& [known, column] : picks) {
    // Points at the layout's column number for this role, so that one test and one assignment
    // serve all three.
    int Layout::*slot = known->role == Role::Time      ? &Layout::timeColumn
                        : known->role == Role::Current ? &Layout::currentColumn
                                                       : &Layout::temperatureColumn;
    // Columns count from 1, so anything but 0 means that an earlier pick took this role.
    if (layout.*slot != 0)
      fail(0, "the columns option picks two " + std::string(roleText(known->role)) + " columns");
    layout.*slot = column;
    roles[static_cast<std::size_t>(column)] = known->role;
    // The unit comes from the pick's left side; what the header says about it does not count.
    if (known->role == Role::Time) layout.timeUnit = known->timeUnit;
    if (known->role == Role::Current) layout.unit = known->currentUnit;
  }
  // Without a header the names are made up above, so listing them as ignored would tell the user
  // nothing.
  for (int i = 1; i <= widest; ++i)
    if (roles[static_cast<std::size_t>(i)] == Role::None && fileHasHeader)
      layout.ignored.push_back(layout.names[static_cast<std::size_t>(i - 1)]);
}

// What every header needs, and the sign it is read with.
void Reader::Impl::settleLayout() {
  // Lists the columns passed over, so that a refusal shows a time or current column whose name was
  // not recognised.
  std::string ignoredNote;
  if (!layout.ignored.empty()) {
    ignoredNote = " (not read:";
    for (const std::string_view name : layout.ignored) ignoredNote.append(" ").append(quoted(name));
    ignoredNote += ")";
  }
  // Appended, not added: GCC 12 misreads a literal + string (-Wrestrict).
  if (layout.timeColumn == 0) {
    std::string message = "the header has no time_s column";
    fail(0, message.append(ignoredNote));
  }
  if (layout.currentColumn == 0) {
    std::string message = "the header has no current column (current_CA, current_mCA or current_A)";
    fail(0, message.append(ignoredNote));
  }
  if (options.chargePositive && options.dischargePositive)
    fail(0, "charge positive and discharge positive exclude each other");
  // The index is valid only after the test above that a current column was found.
  const std::string& currentName = layout.names[static_cast<std::size_t>(layout.currentColumn - 1)];
  // An explicit choice goes before anything the column's name suggests.
  if (options.chargePositive || options.dischargePositive) {
    layout.chargePositive = options.chargePositive;
    layout.signFrom = SignFrom::Option;
  } else if (layout.headerFrom != HeaderFrom::Option || layout.headerLine > 0) {
    // The style of the file's own name for the current column.
    const bool cycler = isCyclerName(currentName);
    // "Current(A)" gives charge positive, "Current [A]" and "current_A" discharge positive.
    layout.chargePositive = cycler;
    layout.signFrom = cycler                  ? SignFrom::Cycler
                      : isNative(currentName) ? SignFrom::Native
                                              : SignFrom::DriveCycle;
  } else {
    // The names come from the option, or are made up, and say nothing about how the file was
    // written; the layout's default sign stays.
    layout.signFrom = isNative(currentName) ? SignFrom::Native : SignFrom::DriveCycle;
  }
  // Written as the negation of a valid range, so that a NaN is refused along with zero, negative
  // and infinite capacities.
  if (needsCapacity(layout.unit) &&
      !(options.capacityAh > 0 && options.capacityAh <= std::numeric_limits<long double>::max()))
    fail(layout.currentColumn,
         "currents in " + std::string(unitText(layout.unit)) +
             " need the cell's capacity: give capacity_Ah=",
         Missing::Capacity);
}

long double Reader::Impl::field(std::string_view text, int column) const {
  // Tested apart, so that an empty field gets a message of its own instead of "'' is not a
  // number".
  if (trimmed(text).empty()) fail(column, "the field is empty");
  try {
    return text::decimal_field::value(text);
  } catch (const text::numtext::ConversionError&) {
    std::string message = quoted(text) + " is not a number";
    // In a file split at semicolons or tabs, "3,7" is probably a decimal comma, so the message
    // adds a hint.
    if (text.find(',') != std::string_view::npos && layout.separator != ',')
      message += " (the decimal point is '.')";
    fail(column, message);
  }
}

long double Reader::Impl::dateTime(std::string_view text, int column) {
  std::int64_t seconds = 0;
  long double fraction = 0;
  if (!dateTimeSeconds(text, seconds, fraction))
    fail(column, quoted(text) + " is not a date and time like 2024-01-05 10:00:00.250");
  // haveRow is still false while the first row is read, so that row becomes the origin and gets
  // time 0. After a first row at 10:00:00.250, one at 10:00:01.500 gives 1 + 0.5 - 0.25 = 1.25 s.
  if (!haveRow) {
    firstDateSeconds = seconds;
    firstDateFraction = fraction;
  }
  // Whole seconds apart exactly, then the fractions.
  return ((Ext(static_cast<long double>(seconds - firstDateSeconds)) + fraction) -
          firstDateFraction)
      .value();
}

// Reads the header at once: a bad one throws from here, and layout() is complete for every Reader
// that exists. The options are copied, the stream is not and must outlive the Reader.
Reader::Reader(std::istream& in, const Options& options)
    : impl_(std::make_unique<Impl>(in, options)) {
  impl_->readHeader();
}

// Defined here, where Impl is complete, as unique_ptr needs it to be for deleting.
Reader::~Reader() = default;

const Layout& Reader::layout() const { return impl_->layout; }

std::int64_t Reader::line() const { return impl_->lines.line(); }

// Grows as rows are read, so it holds for the whole log once next() has returned false.
std::int64_t Reader::equalTimes() const {
  return impl_->equalTimes;
}

// Hands out one row in seconds and CA, positive for discharge. `row` is written after all tests
// have passed, so a refused line leaves it as it was.
bool Reader::next(Row& row) {
  Impl& m = *impl_;
  const Layout& layout = m.layout;
  std::string_view line;
  // The row met while looking for the header goes out first, once. The view points to pendingRow,
  // which is not changed afterwards.
  if (m.hasPending) {
    m.hasPending = false;
    line = m.pendingRow;
  } else {
    do {
      if (!m.lines.next(line)) return false;
    } while (skipped(line));
  }

  long double time = 0;
  long double current = 0;
  long double temperature = 0;
  int column = 0;
  const char* p = line.data();
  const char* const end = p + line.size();
  for (;;) {
    // Searches in place instead of calling splitFields, which would allocate a vector for each row
    // of a long log.
    const auto* cut =
        static_cast<const char*>(std::memchr(p, layout.separator, static_cast<std::size_t>(end - p)));
    const char* fieldEnd = cut != nullptr ? cut : end;
    ++column;
    // Must come before the lookup in `roles`, which has no entry beyond the layout's columns. A
    // separator at the line's end counts as one more, empty field.
    if (column > layout.columns) {
      m.fail(column, "more fields than the header's " + text::numtext::integerText(layout.columns));
    }
    const std::string_view text(p, static_cast<std::size_t>(fieldEnd - p));
    switch (m.roles[static_cast<std::size_t>(column)]) {
      case Role::Time:
        time = layout.timeUnit == TimeUnit::DateTime ? m.dateTime(text, column)
                                                     : m.field(text, column);
        break;
      case Role::Current:
        current = m.field(text, column);
        break;
      case Role::Temperature:
        temperature = m.field(text, column);
        break;
      case Role::None:
        break;  // a column not read: voltage, capacity, step, cycle
    }
    if (cut == nullptr) break;
    p = cut + 1;
  }
  // Names the first missing column: a row of two fields under a header of three is refused at
  // column 3.
  if (column < layout.columns) {
    m.fail(column + 1,
           "missing: the header names " + text::numtext::integerText(layout.columns) + " columns");
  }

  // Brings the time to seconds: 1500 ms give 1.5, 2 min give 120, 0.5 h give 1800. Date-times are
  // in seconds already.
  if (layout.timeUnit != TimeUnit::s && layout.timeUnit != TimeUnit::DateTime) {
    try {
      const Ext t = time;
      time = (layout.timeUnit == TimeUnit::ms    ? t / 1000
              : layout.timeUnit == TimeUnit::min ? t * 60
                                                 : t * 3600)
                 .value();
    } catch (const numeric::FloatingPointError&) {
      m.fail(layout.timeColumn, "the time is out of range");
    }
  }
  if (m.haveRow) {
    // A cycler logs both ends of a step change at one time: the later row
    // holds from it.
    if (time < m.previousTime) {
      m.fail(layout.timeColumn, "the time " + text::numtext::numberText(time) +
                                    " is before the previous row's " +
                                    text::numtext::numberText(m.previousTime));
    }
    // Counted, not refused; check passes the number on in its summary.
    if (time == m.previousTime) ++m.equalTimes;
  }
  // Later rows cannot lie before an earlier one, so in effect this catches a first row below 0.
  if (time < 0) m.fail(layout.timeColumn, "the time lies before 0");
  // Without a temperature column the value is a mere 0 and is not tested.
  if (layout.temperatureColumn != 0 && temperature < model::schedule::kAbsoluteZero)
    m.fail(layout.temperatureColumn, "the temperature lies below absolute zero, -273.15 °C");
  try {
    // mCA are divided by 1000 exactly as the control window's load boxes.
    Ext ca = current;
    // Ends in CA for each unit. For a cell of 2.5 Ah, 2500 mA give (2500 / 1000) / 2.5 = 1 CA.
    switch (layout.unit) {
      case CurrentUnit::CA:
        break;
      case CurrentUnit::mCA:
        ca = ca / 1000;
        break;
      case CurrentUnit::A:
        ca = ca / m.options.capacityAh;
        break;
      case CurrentUnit::mA:
        ca = (ca / 1000) / m.options.capacityAh;
        break;
      case CurrentUnit::uA:
        ca = (ca / 1000000) / m.options.capacityAh;
        break;
    }
    // Turns a charge-positive log round, so that discharge is positive in the rows whatever the
    // file's sign.
    row.current = layout.chargePositive ? -ca.value() : ca.value();
  } catch (const numeric::FloatingPointError&) {
    m.fail(layout.currentColumn, "the current is out of range");
  }
  row.time = time;
  row.temperature = temperature;
  // Set last, after the tests and conversions that ask whether there was an earlier row.
  m.haveRow = true;
  m.previousTime = time;
  return true;
}

// Reads the log to its end, so a bad row anywhere throws here, before a Source plays any of it.
// Rows are counted and dropped, which keeps memory small for long logs.
Summary check(std::istream& in, const Options& options) {
  Reader reader(in, options);
  Summary summary;
  summary.layout = reader.layout();
  Row row;
  while (reader.next(row)) {
    if (summary.rows == 0) summary.firstTime = row.time;
    summary.lastTime = row.time;
    ++summary.rows;
  }
  if (summary.rows < 2) {
    throw ProfileError(reader.line(), 0, "",
                       "a profile needs two rows at least: the last one marks where the "
                       "log ends");
  }
  // The rows are in order by now, so this is the case where all times are equal; such a log would
  // give segments without length.
  if (!(summary.lastTime > summary.firstTime)) {
    throw ProfileError(reader.line(), 0, "",
                       "the log spans no time: its last row has the time of its first");
  }
  summary.equalTimes = reader.equalTimes();
  return summary;
}

StreamOpener fileOpener(const std::string& path) {
  // Holds a copy of the path and opens nothing until it is called. Each call gives a new stream at
  // the file's start, which Source needs for repeated passes.
  return [path]() -> std::unique_ptr<std::istream> {
    auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*in) {
      throw std::runtime_error("cannot open the profile '" + text::visible_text::visibleText(path) +
                               "': " + std::strerror(errno));
    }
    return in;
  };
}

Summary checkFile(const std::string& path, const Options& options) {
  const std::unique_ptr<std::istream> in = fileOpener(path)();
  return check(*in, options);
}

namespace {

// A read-only stream over bytes that someone else holds. The get area
// points into them; a stream that only reads never writes there (a put
// back of another character fails instead), so the const_cast is sound.
class SharedBytesStream final : public std::istream {
 public:
  // The base is built before buffer_ exists, so it starts without a buffer. The rdbuf call then
  // sets it and clears the error state that the null buffer caused.
  explicit SharedBytesStream(std::shared_ptr<const std::string> bytes)
      : std::istream(nullptr), bytes_(std::move(bytes)), buffer_(*bytes_) {
    rdbuf(&buffer_);
  }

 private:
  class Buffer final : public std::streambuf {
   public:
    explicit Buffer(const std::string& bytes) {
      char* begin = const_cast<char*>(bytes.data());
      // The whole text is the get area. There is no underflow of its own, so the base class
      // reports the end once it is used up.
      setg(begin, begin, begin + bytes.size());
    }
  };

  // Must be declared before buffer_, which is initialised from the string it owns; holding it
  // keeps those bytes alive as long as the stream.
  std::shared_ptr<const std::string> bytes_;
  Buffer buffer_;
};

// Hands on what `source` gives, appending each chunk to `kept` as it goes.
class KeepingBuffer final : public std::streambuf {
 public:
  KeepingBuffer(std::streambuf& source, std::string& kept) : source_(source), kept_(kept) {}

 protected:
  // Called when the current chunk is used up, so each byte is appended once, in file order.
  int_type underflow() override {
    const std::streamsize got = source_.sgetn(chunk_.data(), kChunkBytes);
    if (got <= 0) return traits_type::eof();
    // If memory runs out here, the istream above catches the exception and sets its bad state,
    // which LineReader::fill reports as a profile that could not be read.
    kept_.append(chunk_.data(), static_cast<std::size_t>(got));
    setg(chunk_.data(), chunk_.data(), chunk_.data() + got);
    // Converted this way so that a byte 0xFF is not mistaken for the end of the file.
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  static constexpr std::streamsize kChunkBytes = std::streamsize{1} << 16;
  // Both references belong to the caller and must outlive this buffer.
  std::streambuf& source_;
  std::string& kept_;
  std::vector<char> chunk_ = std::vector<char>(static_cast<std::size_t>(kChunkBytes));
};

}  // namespace

StreamOpener bytesOpener(std::shared_ptr<const std::string> bytes) {
  return [bytes = std::move(bytes)]() -> std::unique_ptr<std::istream> {
    // Each stream shares ownership of the same bytes but has its own position, starting at the
    // beginning.
    return std::make_unique<SharedBytesStream>(bytes);
  };
}

Summary checkFileKeepingBytes(const std::string& path, const Options& options, std::string& bytes) {
  bytes.clear();
  const std::unique_ptr<std::istream> file = fileOpener(path)();
  // Room for the whole file at once: growing by doubling would copy it and
  // touch fresh pages several times over, which costs more than the check.
  // The size is only a hint (the file may change meanwhile), and a file too
  // large to hold is still refused at its first bad line, if it has one.
  std::error_code sizeUnknown;
  // The overload with an error code does not throw; a path without a size just goes without the
  // reservation.
  const std::uintmax_t size = std::filesystem::file_size(path, sizeUnknown);
  if (!sizeUnknown && size <= bytes.max_size()) {
    try {
      bytes.reserve(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
    }
  }
  // Reads through the file's own buffer, so `file` has to stay alive until the check is done.
  KeepingBuffer keeping(*file->rdbuf(), bytes);
  std::istream in(&keeping);
  // check reads to the end, so `bytes` is the whole file once it returns. If it throws, `bytes`
  // keeps what was read until then.
  const Summary summary = check(in, options);
  // Where the size was no good hint, the string grew by doubling; a large
  // log is held for long.
  bytes.shrink_to_fit();
  return summary;
}

// Opens nothing yet; the first call of next() does. `checked` must come from a check of the same
// log with the same options.
Source::Source(StreamOpener open, const Options& options, const Summary& checked)
    : open_(std::move(open)), options_(options), checked_(checked) {}

Source::~Source() = default;

void Source::openPass() {
  rowsThisPass_ = 0;
  // The first pass fills the cache, so rows can come from it from the second pass on.
  fromCache_ = !firstPass_ && cached();
  // Room for the whole log at once: growing by doubling would hold twice
  // its rows for a moment.
  if (firstPass_ && cached() && cache_.empty())
    cache_.reserve(static_cast<std::size_t>(checked_.rows));
  if (!fromCache_) {
    // The old Reader refers to the old stream, so it has to go before the stream is replaced.
    reader_.reset();
    stream_ = open_();
    reader_ = std::make_unique<Reader>(*stream_, options_);
  }
  // Loads the row that begins the first segment; next() then reads one row ahead of it.
  if (!nextRow(row_)) {
    throw ProfileError(reader_->line(), 0, "", "the file changed since it was checked");
  }
  // Kept from the first pass, as the origin from which rewind computes the shift.
  if (firstPass_) firstTime_ = row_.time;
}

// Small logs are cached, and larger ones up to kDenseCachedRows if they hold many rows per second
// of log. The answer depends on the summary alone, so it is the same in every pass.
bool Source::cached() const {
  const std::int64_t rows = checked_.rows;
  if (rows <= kCachedRows) return true;
  const long double span = checked_.lastTime - checked_.firstTime;
  return rows <= kDenseCachedRows && static_cast<long double>(rows) > kDenseRowsPerSecond * span;
}

bool Source::nextRow(Row& row) {
  if (fromCache_) {
    if (rowsThisPass_ == static_cast<std::int64_t>(cache_.size())) return false;
    row = cache_[static_cast<std::size_t>(rowsThisPass_++)];
    return true;
  }
  // At the end, the row count and the last time must match the check. row_ still holds the last
  // row then, because next() moves it on after each segment.
  if (!reader_->next(row)) {
    if (rowsThisPass_ != checked_.rows || !numeric::sameValue(row_.time, checked_.lastTime))
      throw ProfileError(reader_->line(), 0, "", "the file changed since it was checked");
    return false;
  }
  ++rowsThisPass_;
  // Stops a file that has grown at its first surplus row instead of playing rows the check did not
  // see.
  if (rowsThisPass_ > checked_.rows)
    throw ProfileError(reader_->line(), 0, "", "the file changed since it was checked");
  // Filled in the first pass alone; later passes that read a stream do so because the log is not
  // to be cached.
  if (firstPass_ && cached()) cache_.push_back(row);
  return true;
}

// Later passes lie behind the first by offset_, so segment ends go on rising from pass to pass.
long double Source::shifted(long double time) const {
  if (firstPass_) return time;
  return (Ext(time) + offset_).value();
}

bool Source::next(long double, model::schedule::Segment& segment) {
  // No Reader yet means the first call of all. rewind opens later passes itself, so no rest is put
  // before them.
  if (!reader_) {
    openPass();
    // Before the log begins the cell rests.
    restPending_ = row_.time > 0;
  }
  const bool hasTemperature = checked_.layout.temperatureColumn != 0;
  if (restPending_) {
    restPending_ = false;
    // A log whose first row is at 5 s starts with a segment of zero current up to 5 s, at that
    // row's temperature.
    segment = {model::schedule::SegmentEnd::AtTime, row_.time, 0, hasTemperature, row_.temperature};
    lastEnd_ = row_.time;
    return true;
  }
  // A row's current holds until the next row's time, so n rows give n - 1 segments. Rows at 0, 10
  // and 30 s with 1, 0.5 and 0 CA give 1 CA up to 10 s and 0.5 CA up to 30 s; the last row's
  // current is not used.
  Row following;
  if (!nextRow(following)) return false;
  segment = {model::schedule::SegmentEnd::AtTime, shifted(following.time), row_.current,
             hasTemperature, row_.temperature};
  lastEnd_ = segment.end;
  row_ = following;
  return true;
}

// To be called once next() has returned false: the cache is complete then, and lastEnd_ is the end
// of the log.
void Source::rewind() {
  // The next pass starts where this one ended: its first row lies there.
  const long double end = lastEnd_;
  // Must come before openPass, which otherwise would not turn to the cache and would record a new
  // first time.
  firstPass_ = false;
  openPass();
  // With a first row at 5 s and an end at 105 s the offset is 100, so a row logged at 15 s plays
  // at 115 s; the pass after that gets 200.
  offset_ = (Ext(end) - firstTime_).value();
}

std::string layoutText(const Layout& layout) {
  // Needs a column number of at least 1, which settleLayout ensures for time and current;
  // temperature is tested before each use.
  const auto name = [&layout](int column) {
    return quoted(std::string_view(layout.names[static_cast<std::size_t>(column - 1)]));
  };
  std::string text;
  // For a file in this program's own form the columns need no explanation and that part is left
  // out. A sign set by option does not change this, as it is reported at the end.
  const bool native =
      layout.headerFrom == HeaderFrom::Line && layout.signFrom != SignFrom::DriveCycle &&
      layout.signFrom != SignFrom::Cycler && layout.timeUnit == TimeUnit::s &&
      isNative(layout.names[static_cast<std::size_t>(layout.timeColumn - 1)]) &&
      isNative(layout.names[static_cast<std::size_t>(layout.currentColumn - 1)]) &&
      (layout.temperatureColumn == 0 ||
       isNative(layout.names[static_cast<std::size_t>(layout.temperatureColumn - 1)]));
  // Gives, for example, "columns: time 'Test_Time(s)' in s, current 'Current(A)' in A; " and after
  // it "current sign: charge positive (cycler export)".
  if (!native) {
    text = "columns: time ";
    text.append(name(layout.timeColumn)).append(" in ").append(unitText(layout.timeUnit));
    text.append(", current ").append(name(layout.currentColumn)).append(" in ");
    text.append(unitText(layout.unit));
    if (layout.temperatureColumn != 0)
      text += ", temperature " + name(layout.temperatureColumn) + " in \u00b0C";
    if (layout.headerFrom == HeaderFrom::Comment)
      text +=
          " (named by the comment on line " + text::numtext::integerText(layout.headerLine) + ")";
    if (layout.headerFrom == HeaderFrom::Option) text += " (named by the columns option)";
    text += "; ";
  }
  // Reported for native files too, so that a column passed over does not go unnoticed.
  if (!layout.ignored.empty()) {
    text += "not read:";
    for (const std::string_view n : layout.ignored) text.append(" ").append(quoted(n));
    text += "; ";
  }
  text +=
      layout.chargePositive ? "current sign: charge positive" : "current sign: discharge positive";
  // Adds where the sign came from, since a wrong guess would swap charge and discharge; the native
  // form needs no such note.
  switch (layout.signFrom) {
    case SignFrom::Native:
      break;
    case SignFrom::DriveCycle:
      text += " (drive cycle or logger)";
      break;
    case SignFrom::Cycler:
      text += " (cycler export)";
      break;
    case SignFrom::Option:
      text += " (as set)";
      break;
  }
  return text;
}

}  // namespace formats::profile
