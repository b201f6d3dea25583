// Load profiles: measured logs of current and, optionally, temperature, read
// from CSV as a stimulus for a run.
//
// Format: a header row naming the columns, then one row per sample.
//   time_s          required; s, 0 or later, never decreasing
//   current_CA      exactly one current column: CA,
//   current_mCA     mCA (divided by 1000 exactly as the control window's
//   current_A       load boxes are), or A with the capacity given
//   temperature_C   optional; °C
// Column names are matched without regard to case, spaces and punctuation,
// and the names cyclers, drive-cycle files and current loggers write are
// recognised as well, each with its unit: `Test_Time(s)`, `time [min]`,
// `Timestamp(ms)`, a date-time column (`2024-01-05 10:00:00.250`, counted
// from the first row), `Current(mA)`, `<I>/mA`, `Amps`, `Aux_Temperature_1(C)`
// and the others in kNames (profile.cc). Other columns (voltage, capacity,
// step, cycle) are ignored and named; two columns for one quantity are
// refused, naming both.
// The header may also be the last comment before the first numeric row
// (`# time [s],current [A]`, as drive-cycle files have it), or be given
// with the columns option (`time_s,current_A`, or `current_mA=Strom` /
// `time_s=2` to pick columns by name or number), which also reads files
// without any header.
// The field separator is a comma, semicolon or tab, taken from the first of
// them in the header; the decimal point is '.'. Blank lines and lines
// starting with '#' are skipped, a UTF-8 byte order mark and CRLF line ends
// are accepted.
//
// The sign: positive current discharges in the native form and in drive
// cycles and logger files; cycler exports (a current column named the
// cyclers' way, `Current(A)`, `I/mA`) count charging as positive and are
// flipped. chargePositive or dischargePositive overrides the header's
// style; the layout says which convention was taken and why.
//
// Semantics: sample and hold. A row's values hold from its time until the
// next row's; the last row marks the end of the log and its values are not
// applied. Two rows with the same time (a cycler logs both ends of a step
// change) give the later one from that time. Before the first row's time the
// cell rests (no current), at the first row's temperature.
//
// The file is streamed: memory stays bounded (a 256 KiB buffer; lines of
// at most 64 KiB) whatever its length. It is read twice: check() reads every
// row before a run starts, so that a bad row anywhere is refused with its
// line and column before anything changes; the run's source then reads it
// again row by row, checking each row once more, and refuses a pass that
// does not end where the check found the log to end (a file changed in
// between).
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/schedule.h"

namespace formats::profile {

enum class CurrentUnit { CA, mCA, A, mA, uA };
enum class TimeUnit { s, ms, min, h, DateTime };

struct Options {
  bool chargePositive = false;  // the log counts charging as positive
  long double capacityAh = 0;   // Ah; needed for currents in A, mA, µA; 0 when not given
  bool dischargePositive = false;  // the log counts discharging as positive
  // The columns, where the file's header is missing or not to be used:
  // names in order ("time_s,current_A,-,temperature_C"; '-' skips one), or
  // NAME=SOURCE picks (SOURCE a column number or a header name). Empty:
  // the file's own header. The text must outlive every reader and source
  // made with these options (kept a view, so that options stay a plain
  // value).
  std::string_view columns{};
};

// What a refusal lacks that an option can give.
enum class Missing { Nothing, Capacity, Header };

// A refused file: what(), e.g. "line 12, column 2 (current_mCA): 'x' is not
// a number"; column 0 where the whole line is at fault.
class ProfileError : public std::runtime_error {
 public:
  ProfileError(std::int64_t line, int column, std::string_view columnName, std::string_view message,
               Missing missing = Missing::Nothing);
  std::int64_t line() const { return line_; }
  int column() const { return column_; }
  Missing missing() const { return missing_; }

 private:
  std::int64_t line_;
  int column_;
  Missing missing_;
};

// Why the rows' current has the sign it is read with.
enum class SignFrom {
  Native,      // the native column names: positive discharges
  DriveCycle,  // a drive-cycle or logger header: positive discharges
  Cycler,      // a cycler export's header: positive charges
  Option,      // chargePositive or dischargePositive
};

// Where the column names came from.
enum class HeaderFrom { Line, Comment, Option };

// The columns as the header names them; columns count from 1.
struct Layout {
  char separator = ',';
  int columns = 0;
  int timeColumn = 0;
  int currentColumn = 0;
  int temperatureColumn = 0;  // 0: none
  CurrentUnit unit = CurrentUnit::CA;
  TimeUnit timeUnit = TimeUnit::s;
  bool chargePositive = false;  // the rows' current is flipped
  SignFrom signFrom = SignFrom::Native;
  HeaderFrom headerFrom = HeaderFrom::Line;
  std::int64_t headerLine = 0;       // 0: no header line in the file
  std::vector<std::string> names;    // each column's name, as written
  std::vector<std::string> ignored;  // the names of the columns not read
};

// The layout in words, for the stimulus line: "columns 'Test_Time(s)' (s),
// 'Current(A)' (A); ignored 'Voltage(V)'; current sign: charge positive
// (cycler export)".
std::string layoutText(const Layout& layout);

struct Row {
  long double time = 0;         // s
  long double current = 0;      // CA, positive discharges
  long double temperature = 0;  // °C, where the log has it
};

// Reads a profile row by row from a stream, checking as it goes.
class Reader {
 public:
  // Reads up to and including the header; throws ProfileError.
  Reader(std::istream& in, const Options& options);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  const Layout& layout() const;
  // The next row, checked; false at the end. Throws ProfileError.
  bool next(Row& row);
  // The line of the row last read (of the header before the first).
  std::int64_t line() const;
  // Rows so far with the time of the row before them.
  std::int64_t equalTimes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct Summary {
  std::int64_t rows = 0;
  long double firstTime = 0;  // s
  long double lastTime = 0;   // s: where the log ends
  std::int64_t equalTimes = 0;  // rows with the time of the row before
  Layout layout;
};

// The first pass: every row read and checked; a profile needs two rows at
// least. Throws ProfileError.
Summary check(std::istream& in, const Options& options);
// The same on a file; a file that cannot be opened is a std::runtime_error.
Summary checkFile(const std::string& path, const Options& options);

// Opens the profile's bytes afresh: called for each pass over them.
using StreamOpener = std::function<std::unique_ptr<std::istream>()>;
StreamOpener fileOpener(const std::string& path);
// Streams over bytes held in memory, shared and never copied: every pass
// reads the same bytes, whatever happens to the file they came from.
StreamOpener bytesOpener(std::shared_ptr<const std::string> bytes);

// check() on a file, keeping every byte it read in `bytes`: a log's bytes
// taken once, for runs that must not depend on the file afterwards. The
// bytes are read as the check goes, so a file that is no profile is
// refused at its first bad line without being read whole. Throws as
// checkFile.
Summary checkFileKeepingBytes(const std::string& path, const Options& options, std::string& bytes);

// The profile as segments for a run, streamed: row i gives the segment that
// ends at row i + 1's time. Looped (the cursor's repeat), it starts again
// from its first row where the previous pass ended, shifted by that time
// less the first row's. A log of up to kCachedRows rows is kept after its
// first pass (at most a few MB), so a short log looped for weeks is not
// read again every few seconds; a longer one is read again from the file.
// A dense log (more than kDenseRowsPerSecond rows to the second of its
// span) is kept up to kDenseCachedRows rows (64 MiB): read again every loop,
// it would cost a parse of many rows for every simulated second.
inline constexpr std::int64_t kCachedRows = 65536;
inline constexpr long double kDenseRowsPerSecond = 10;
inline constexpr std::int64_t kDenseCachedRows =
    static_cast<std::int64_t>((std::size_t{64} << 20) / sizeof(Row));

class Source : public model::schedule::SegmentSource {
 public:
  // checked: what check() found, to hold each pass against.
  Source(StreamOpener open, const Options& options, const Summary& checked);
  ~Source() override;
  bool next(long double start, model::schedule::Segment& segment) override;
  void rewind() override;

 private:
  void openPass();
  bool cached() const;
  bool nextRow(Row& row);
  long double shifted(long double time) const;

  StreamOpener open_;
  Options options_;
  Summary checked_;
  std::unique_ptr<std::istream> stream_;
  std::unique_ptr<Reader> reader_;
  Row row_;  // the row whose values hold next
  std::int64_t rowsThisPass_ = 0;
  std::vector<Row> cache_;  // the whole log, where it is short
  bool fromCache_ = false;
  bool restPending_ = false;
  bool firstPass_ = true;
  long double firstTime_ = 0;
  long double offset_ = 0;
  long double lastEnd_ = 0;
};

}  // namespace formats::profile
