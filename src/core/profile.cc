/*
 * Turns a delimited text log into rows of time, current and temperature, and plays those rows as
 * schedule segments. Bytes pass from an opener's stream through LineReader, which cuts lines, to
 * Reader, which takes the layout from the header and converts and checks the rows. A check reads
 * the log to its end and returns a Summary; Source is built from it, reads the log again and
 * refuses it when the row count or last time no longer agrees. Short or dense logs are kept in
 * memory during the first pass, and further passes are shifted in time to follow the one before.
 */
#include "core/profile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>
#include <vector>

#include "core/decimal_field.h"
#include "core/numeric.h"
#include "core/numtext.h"
#include "core/visible_text.h"

namespace profile {

namespace {

using numeric::Ext;

// The buffer must be larger than the longest line. fill() runs only when at most kMaxLineBytes are
// unread, so of the 256 KiB at least 192 KiB are free for the next read.
constexpr std::size_t kBufferBytes = std::size_t{1} << 18;
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 16;
// A field quoted in a message is cut to this many bytes.
constexpr std::size_t kQuotedBytes = 40;

std::string quoted(std::string_view text) {
  std::string q = "'";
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
  std::string text = "line " + numtext::integerText(line);
  if (column > 0) {
    text += ", column " + numtext::integerText(column);
    if (!columnName.empty()) text.append(" (").append(visibleText(columnName)).append(")");
  }
  return text.append(": ").append(visibleText(message));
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
    // The view handed out points into the buffer and holds only until the next call, which may
    // move or overwrite the bytes. The loop refills until it finds a line end, the limit is passed
    // or the stream ends.
    for (;;) {
      const char* begin = buffer_.get() + pos_;
      const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', end_ - pos_));
      if (newline != nullptr) {
        const std::size_t length = static_cast<std::size_t>(newline - begin);
        ++line_;
        if (length > kMaxLineBytes) throw tooLong();
        pos_ += length + 1;
        line = withoutCarriageReturn({begin, length});
        return true;
      }
      // The limit is tested here as well, so that an endless line is refused early. line_ is
      // raised first because the message names the line in progress.
      if (end_ - pos_ > kMaxLineBytes) {
        ++line_;
        throw tooLong();
      }
      // A last line without a line end still counts; a file that ends in a newline gives no extra
      // empty one.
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
  bool startOfFile() const { return line_ == 1; }

 private:
  static std::string_view withoutCarriageReturn(std::string_view s) {
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
  }

  ProfileError tooLong() const {
    return ProfileError(line_, 0, "",
                        "the line is longer than " + numtext::integerText(kMaxLineBytes) +
                            " bytes; is this a profile?");
  }

  void fill() {
    std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    in_.read(buffer_.get() + end_, static_cast<std::streamsize>(kBufferBytes - end_));
    end_ += static_cast<std::size_t>(in_.gcount());
    if (in_.bad()) throw std::runtime_error("the profile could not be read");
    // A read that comes up short sets the stream's eof and fail bits, yet gcount bytes did arrive;
    // next() hands those out before it reports the end.
    if (!in_) atEnd_ = true;
  }

  std::istream& in_;
  std::unique_ptr<char[]> buffer_;  // bytes past end_ are never read
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
  std::int64_t line_ = 0;
};

bool skipped(std::string_view line) {
  const std::string_view t = trimmed(line);
  return t.empty() || t.front() == '#';
}

// The three current names point at the same Layout member, so that a second current column is
// caught as a duplicate whatever its unit. The unit is used only for those entries.
struct ColumnName {
  std::string_view name;
  int Layout::*column;
  CurrentUnit unit;
};

constexpr ColumnName kColumns[] = {
    {"time_s", &Layout::timeColumn, CurrentUnit::CA},
    {"current_CA", &Layout::currentColumn, CurrentUnit::CA},
    {"current_mCA", &Layout::currentColumn, CurrentUnit::mCA},
    {"current_A", &Layout::currentColumn, CurrentUnit::A},
    {"temperature_C", &Layout::temperatureColumn, CurrentUnit::CA},
};

constexpr std::string_view kColumnList =
    "time_s, current_CA, current_mCA, current_A, temperature_C";

}  // namespace

ProfileError::ProfileError(std::int64_t line, int column, std::string_view columnName,
                           std::string_view message)
    : std::runtime_error(errorText(line, column, columnName, message)),
      line_(line),
      column_(column) {}

struct Reader::Impl {
  Impl(std::istream& in, const Options& options) : lines(in), options(options) {}

  LineReader lines;
  Options options;
  Layout layout;
  std::vector<std::string> names;  // by column, for messages
  bool haveRow = false;
  long double previousTime = 0;

  void readHeader();
  long double field(std::string_view text, int column) const;
  [[noreturn]] void fail(int column, std::string_view message) const {
    throw ProfileError(lines.line(), column,
                       column > 0 && column <= static_cast<int>(names.size())
                           ? std::string_view(names[static_cast<std::size_t>(column - 1)])
                           : std::string_view(),
                       message);
  }
};

// Takes the first line that is neither blank nor a comment and records each column's number, from
// 1, in the layout; 0 there means that the column was not named.
void Reader::Impl::readHeader() {
  std::string_view line;
  for (;;) {
    if (!lines.next(line)) {
      if (lines.line() == 0) throw ProfileError(1, 0, "", "the file is empty");
      throw ProfileError(lines.line(), 0, "",
                         "no header: only blank lines and comments");
    }
    // A byte-order mark is removed before the blank and comment test, since a # behind it would
    // otherwise not be seen as a comment.
    if (lines.startOfFile()) {
      if (line.starts_with("\xEF\xBB\xBF")) {
        line.remove_prefix(3);
      } else if (line.starts_with("\xFF\xFE") || line.starts_with("\xFE\xFF")) {
        fail(0, "the file is UTF-16 text; save it as UTF-8 or plain text");
      }
    }
    if (!skipped(line)) break;
  }
  const std::string_view first = trimmed(line);
  const char lead = first.front();
  if ((lead >= '0' && lead <= '9') || lead == '-' || lead == '+' || lead == '.')
    fail(0, "no header: the first line must name the columns, e.g. time_s,current_mCA");
  const std::size_t at = line.find_first_of(",;\t");
  if (at == std::string_view::npos)
    fail(0, "the header must name time_s and a current column, separated by a comma, "
            "semicolon or tab");
  // The first separator found counts for the whole file: time_s;current_A sets the semicolon, and
  // a comma in a later field is then part of that field.
  layout.separator = line[at];

  int column = 0;
  for (std::string_view rest = line;;) {
    const std::size_t cut = rest.find(layout.separator);
    const std::string_view name = trimmed(rest.substr(0, cut));
    ++column;
    names.emplace_back(name);
    const ColumnName* known = nullptr;
    for (const ColumnName& c : kColumns)
      if (c.name == name) known = &c;
    if (known == nullptr) {
      fail(column, "unknown column " + quoted(name) + "; the columns are " +
                       std::string(kColumnList));
    }
    if (layout.*(known->column) != 0) {
      fail(column, known->column == &Layout::currentColumn
                       ? "a second current column; give exactly one"
                       : "the column appears twice");
    }
    layout.*(known->column) = column;
    if (known->column == &Layout::currentColumn) layout.unit = known->unit;
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  layout.columns = column;
  if (layout.timeColumn == 0) fail(0, "the header has no time_s column");
  if (layout.currentColumn == 0)
    fail(0, "the header has no current column (current_CA, current_mCA or current_A)");
  // The comparisons also refuse a capacity that is infinite or not a number, before it can become
  // a divisor in next().
  if (layout.unit == CurrentUnit::A &&
      !(options.capacityAh > 0 && options.capacityAh <= std::numeric_limits<long double>::max()))
    fail(layout.currentColumn, "currents in A need the cell's capacity: give capacity_Ah=");
}

long double Reader::Impl::field(std::string_view text, int column) const {
  if (trimmed(text).empty()) fail(column, "the field is empty");
  try {
    return decimal_field::value(text);
  } catch (const numtext::ConversionError&) {
    std::string message = quoted(text) + " is not a number";
    // With a semicolon or tab as separator, 0,5 arrives here as one field, so the hint about the
    // decimal point fits.
    if (text.find(',') != std::string_view::npos && layout.separator != ',')
      message += " (the decimal point is '.')";
    fail(column, message);
  }
}

Reader::Reader(std::istream& in, const Options& options)
    : impl_(std::make_unique<Impl>(in, options)) {
  impl_->readHeader();
}

Reader::~Reader() = default;

const Layout& Reader::layout() const { return impl_->layout; }

std::int64_t Reader::line() const { return impl_->lines.line(); }

// Converts the fields in file order, checks the row as a whole and writes to the caller's row only
// after the last check, so a refused line leaves it and previousTime as they were.
bool Reader::next(Row& row) {
  Impl& m = *impl_;
  const Layout& layout = m.layout;
  std::string_view line;
  do {
    if (!m.lines.next(line)) return false;
  } while (skipped(line));

  long double time = 0;
  long double current = 0;
  long double temperature = 0;
  int column = 0;
  const char* p = line.data();
  const char* const end = p + line.size();
  for (;;) {
    // A separator at the end of the line opens one more, empty field, which is refused either as
    // surplus or as empty.
    const auto* cut =
        static_cast<const char*>(std::memchr(p, layout.separator, static_cast<std::size_t>(end - p)));
    const char* fieldEnd = cut != nullptr ? cut : end;
    ++column;
    if (column > layout.columns) {
      m.fail(column, "more fields than the header's " + numtext::integerText(layout.columns));
    }
    const std::string_view text(p, static_cast<std::size_t>(fieldEnd - p));
    const long double value = m.field(text, column);
    if (column == layout.timeColumn) {
      time = value;
    } else if (column == layout.currentColumn) {
      current = value;
    } else {
      temperature = value;
    }
    if (cut == nullptr) break;
    p = cut + 1;
  }
  // column + 1 is the first absent field, so the message can name it from the header.
  if (column < layout.columns) {
    m.fail(column + 1, "missing: the header names " + numtext::integerText(layout.columns) +
                           " columns");
  }

  if (time < 0) m.fail(layout.timeColumn, "the time lies before 0");
  if (layout.temperatureColumn != 0 && temperature < schedule::kAbsoluteZero)
    m.fail(layout.temperatureColumn, "the temperature lies below absolute zero, -273.15 °C");
  // Times must rise strictly: an equal time is refused too, as the segment between the two rows
  // would have no length.
  if (m.haveRow && !(time > m.previousTime)) {
    m.fail(layout.timeColumn, "the time " + numtext::numberText(time) +
                                  " is not after the previous row's " +
                                  numtext::numberText(m.previousTime));
  }
  try {
    // mCA are divided by 1000 exactly as the control window's load boxes.
    Ext ca = current;
    if (layout.unit == CurrentUnit::mCA) ca = ca / 1000;
    if (layout.unit == CurrentUnit::A) ca = ca / m.options.capacityAh;
    // A log that counts charging as positive is negated: 500 mCA in it gives -0.5 CA.
    row.current = m.options.chargePositive ? -ca.value() : ca.value();
  } catch (const numeric::FloatingPointError&) {
    m.fail(layout.currentColumn, "the current is out of range");
  }
  row.time = time;
  row.temperature = temperature;
  m.haveRow = true;
  m.previousTime = time;
  return true;
}

// Reads the log to its end, so a bad line anywhere surfaces here. The row count and last time are
// what Source later holds the log against.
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
  return summary;
}

// Each call of the returned function opens the file anew at its start, which gives a further pass
// its fresh stream. Binary mode leaves line ends alone; LineReader handles CRLF itself.
StreamOpener fileOpener(const std::string& path) {
  return [path]() -> std::unique_ptr<std::istream> {
    auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*in) {
      throw std::runtime_error("cannot open the profile '" + visibleText(path) +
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
  // The base is constructed before buffer_ exists, so it starts with no buffer; setting one in the
  // body also clears the error state that a null buffer causes.
  explicit SharedBytesStream(std::shared_ptr<const std::string> bytes)
      : std::istream(nullptr), bytes_(std::move(bytes)), buffer_(*bytes_) {
    rdbuf(&buffer_);
  }

 private:
  class Buffer final : public std::streambuf {
   public:
    explicit Buffer(const std::string& bytes) {
      char* begin = const_cast<char*>(bytes.data());
      setg(begin, begin, begin + bytes.size());
    }
  };

  // Must stay declared before buffer_, which is built from the string it holds. Sharing ownership
  // keeps the bytes alive as long as the stream.
  std::shared_ptr<const std::string> bytes_;
  Buffer buffer_;
};

// Hands on what `source` gives, appending each chunk to `kept` as it goes.
class KeepingBuffer final : public std::streambuf {
 public:
  KeepingBuffer(std::streambuf& source, std::string& kept) : source_(source), kept_(kept) {}

 protected:
  int_type underflow() override {
    const std::streamsize got = source_.sgetn(chunk_.data(), kChunkBytes);
    if (got <= 0) return traits_type::eof();
    kept_.append(chunk_.data(), static_cast<std::size_t>(got));
    setg(chunk_.data(), chunk_.data(), chunk_.data() + got);
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  static constexpr std::streamsize kChunkBytes = std::streamsize{1} << 16;
  std::streambuf& source_;
  std::string& kept_;
  std::vector<char> chunk_ = std::vector<char>(static_cast<std::size_t>(kChunkBytes));
};

}  // namespace

StreamOpener bytesOpener(std::shared_ptr<const std::string> bytes) {
  return [bytes = std::move(bytes)]() -> std::unique_ptr<std::istream> {
    return std::make_unique<SharedBytesStream>(bytes);
  };
}

// Checks the file and collects its bytes in the same reading, so the text kept is the text that
// was checked. On success bytes holds all that was read to the end; after an exception it may hold
// only a part.
Summary checkFileKeepingBytes(const std::string& path, const Options& options, std::string& bytes) {
  bytes.clear();
  const std::unique_ptr<std::istream> file = fileOpener(path)();
  // Room for the whole file at once: growing by doubling would copy it and
  // touch fresh pages several times over, which costs more than the check.
  // The size is only a hint (the file may change meanwhile), and a file too
  // large to hold is still refused at its first bad line, if it has one.
  std::error_code sizeUnknown;
  const std::uintmax_t size = std::filesystem::file_size(path, sizeUnknown);
  if (!sizeUnknown && size <= bytes.max_size()) {
    try {
      // A failed reservation is no error yet: the check goes on and the string grows as bytes
      // arrive.
      bytes.reserve(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
    }
  }
  KeepingBuffer keeping(*file->rdbuf(), bytes);
  std::istream in(&keeping);
  const Summary summary = check(in, options);
  // Where the size was no good hint, the string grew by doubling; a large
  // log is held for long.
  bytes.shrink_to_fit();
  return summary;
}

Source::Source(StreamOpener open, const Options& options, const Summary& checked)
    : open_(std::move(open)), options_(options), checked_(checked) {}

Source::~Source() = default;

// Starts a pass and loads its first row into row_, because a segment needs both the row that
// begins it and the one after. A later pass takes the cache if cached() allowed one.
void Source::openPass() {
  rowsThisPass_ = 0;
  fromCache_ = !firstPass_ && cached();
  // Room for the whole log at once: growing by doubling would hold twice
  // its rows for a moment.
  if (firstPass_ && cached() && cache_.empty())
    cache_.reserve(static_cast<std::size_t>(checked_.rows));
  if (!fromCache_) {
    // The reader refers to the stream, so it must go before the stream is replaced.
    reader_.reset();
    stream_ = open_();
    reader_ = std::make_unique<Reader>(*stream_, options_);
  }
  if (!nextRow(row_)) {
    throw ProfileError(reader_->line(), 0, "", "the file changed since it was checked");
  }
  if (firstPass_) firstTime_ = row_.time;
}

// Up to kCachedRows rows are kept in any case. A larger log is kept only up to kDenseCachedRows
// and with more than kDenseRowsPerSecond rows per second of its span; comparing against the
// product avoids dividing by the span.
bool Source::cached() const {
  const std::int64_t rows = checked_.rows;
  if (rows <= kCachedRows) return true;
  const long double span = checked_.lastTime - checked_.firstTime;
  return rows <= kDenseCachedRows && static_cast<long double>(rows) > kDenseRowsPerSecond * span;
}

// A pass read from the stream is held against the Summary: a surplus row is refused at once, a
// short log or a different last time at the end. That time comes from row_, which by then holds
// the last row read. The cache grows only in the first pass and is complete once that pass has
// reached its end.
bool Source::nextRow(Row& row) {
  if (fromCache_) {
    if (rowsThisPass_ == static_cast<std::int64_t>(cache_.size())) return false;
    row = cache_[static_cast<std::size_t>(rowsThisPass_++)];
    return true;
  }
  if (!reader_->next(row)) {
    if (rowsThisPass_ != checked_.rows || !numeric::sameValue(row_.time, checked_.lastTime))
      throw ProfileError(reader_->line(), 0, "", "the file changed since it was checked");
    return false;
  }
  ++rowsThisPass_;
  if (rowsThisPass_ > checked_.rows)
    throw ProfileError(reader_->line(), 0, "", "the file changed since it was checked");
  if (firstPass_ && cached()) cache_.push_back(row);
  return true;
}

long double Source::shifted(long double time) const {
  if (firstPass_) return time;
  return (Ext(time) + offset_).value();
}

// A row's current and temperature hold from its time until the next row's, so the last row only
// marks the end. Rows at 10, 20 and 30 s give a rest until 10, the first row's current until 20
// and the second's until 30; the next call returns false. A log that starts at 0 has no rest.
bool Source::next(long double, schedule::Segment& segment) {
  if (!reader_) {
    openPass();
    // Before the log begins the cell rests.
    restPending_ = row_.time > 0;
  }
  const bool hasTemperature = checked_.layout.temperatureColumn != 0;
  if (restPending_) {
    restPending_ = false;
    segment = {schedule::SegmentEnd::AtTime, row_.time, 0, hasTemperature, row_.temperature};
    lastEnd_ = row_.time;
    return true;
  }
  Row following;
  if (!nextRow(following)) return false;
  segment = {schedule::SegmentEnd::AtTime, shifted(following.time), row_.current, hasTemperature,
             row_.temperature};
  lastEnd_ = segment.end;
  row_ = following;
  return true;
}

// lastEnd_ is already shifted, so the offsets add up over the passes. With rows from 10 to 110 s
// the second pass gets an offset of 100 and ends at 210, and the third gets 200. The opening rest
// is not repeated, since reader_ stays set.
void Source::rewind() {
  // The next pass starts where this one ended: its first row lies there.
  const long double end = lastEnd_;
  // Cleared before openPass(), which would otherwise treat this pass as the first and record its
  // time and rows again.
  firstPass_ = false;
  openPass();
  offset_ = (Ext(end) - firstTime_).value();
}

}  // namespace profile
