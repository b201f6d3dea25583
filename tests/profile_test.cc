/*
 * Feeds small logs, held as text or written to a temporary folder, through the profile reader, its
 * check and its segment source, and pins the rows, refusal messages, segments and step charges
 * that come out. Most stimulus tests follow one path: check reads the log once into a Summary, a
 * Source takes that Summary with an opener that returns a fresh stream, and a Cursor draws
 * segments from the Source as it is stepped forward in time. The order matters, because the Source
 * holds a later reading against the Summary and refuses a log that has changed. Expected values
 * are built with the same Ext arithmetic as the conversion they test, so most comparisons are
 * exact.
 */
#include "core/formats/profile.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/model/schedule.h"
#include "core/numeric/numeric.h"
#include "support/temp_folder.h"

namespace {

using formats::profile::CurrentUnit;
using formats::profile::Options;
using formats::profile::ProfileError;
using formats::profile::Row;

// Works on the Reader alone, without check, so it shows what each line is turned into. A
// ProfileError is not caught here and fails the calling test. One Row is reused for the whole log
// and copied into the result after each successful next.
std::vector<Row> readAll(const std::string& text, const Options& options = {}) {
  std::istringstream in(text);
  formats::profile::Reader reader(in, options);
  std::vector<Row> rows;
  Row row;
  while (reader.next(row)) rows.push_back(row);
  return rows;
}

// Turns the outcome of check into a string, so a table can compare whole messages. "accepted" is
// the result when nothing is thrown; no expected message has that text, so a log that passes by
// mistake fails its case. Exceptions other than ProfileError go through to the test framework.
std::string refusal(const std::string& text, const Options& options = {}) {
  std::istringstream in(text);
  try {
    formats::profile::check(in, options);
  } catch (const ProfileError& e) {
    return e.what();
  }
  return "accepted";
}

// The same two rows are written with each separator. The second current has blanks around it,
// which must not become part of the number, and both its values are exact in binary, so plain
// equality is enough.
TEST(ProfileReader, TakesTheSeparatorFromTheHeader) {
  for (const char* separator : {",", ";", "\t"}) {
    SCOPED_TRACE(separator);
    const std::string s = separator;
    const auto rows = readAll("time_s" + s + "current_CA" + s + "temperature_C\n0" + s + "0.5" +
                              s + "25\n10" + s + " -1.25 " + s + "-10.5\n");
    // Asserted rather than expected, since the next lines index the second row.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].time, 10);
    EXPECT_EQ(rows[1].current, -1.25L);
    EXPECT_EQ(rows[1].temperature, -10.5L);
  }
}

// mCA are divided by 1000 as the control window divides its load boxes;
// A by the capacity; the sign flip comes after the conversion.
TEST(ProfileReader, ConvertsEachCurrentUnitToCA) {
  // The first option turns the sign round and the second is the capacity that a current in A is
  // divided by. The last case uses both: -1.2 A over 2.4 gives -0.5, and the flip makes it 0.5 CA.
  struct Case {
    const char* column;
    const char* text;
    Options options;
    long double expected;
  } cases[] = {
      {"current_CA", "0.3", {}, 0.3L},
      {"current_mCA", "300", {}, (numeric::Ext(300) / 1000).value()},
      {"current_mCA", "0.1", {}, (numeric::Ext(0.1L) / 1000).value()},
      {"current_A", "0.6", {false, 2}, (numeric::Ext(0.6L) / 2).value()},
      {"current_mCA", "300", {true, 0}, -(numeric::Ext(300) / 1000).value()},
      {"current_A", "-1.2", {true, 2.4L}, (numeric::Ext(1.2L) / 2.4L).value()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    // Only the first row is compared. The second gives the log an end, as a profile has two rows
    // at least.
    const auto rows =
        readAll(std::string("time_s,") + c.column + "\n0," + c.text + "\n1,0\n", c.options);
    EXPECT_TRUE(numeric::sameValue(rows[0].current, c.expected));
  }
}

// The header stands behind a byte order mark, a comment, an empty line and a line of blanks, and
// names the current before the time. Columns must therefore be found by name, not by position, and
// the header is the first line that carries content.
TEST(ProfileReader, SkipsCommentsAndBlankLinesAndAcceptsBomAndCrlf) {
  const auto rows = readAll(
      "\xEF\xBB\xBF# logger 7, exported\r\n\r\n  \r\ncurrent_mCA;time_s\r\n# start\r\n100;0\r\n"
      "\r\n200;1.5\r\n300;2");
  ASSERT_EQ(rows.size(), 3u);
  // The last row has no line end behind it and must still be read.
  EXPECT_EQ(rows[2].time, 2);
  EXPECT_EQ(rows[1].current, (numeric::Ext(200) / 1000).value());
}

TEST(ProfileReader, RefusesBadInputNamingLineAndColumn) {
  // A third line of 1048576 digits, well above the limit of 65536 bytes. It consists of digits
  // alone, so it is its length that has to be refused, before it is taken for a number.
  const std::string longLine = "time_s,current_CA\n0,1\n" + std::string(1 << 20, '1') + "\n";
  struct Case {
    const char* what;
    // Built from a char pointer where the table gives a literal, so the UTF-16 case stops at its
    // first zero byte and holds three bytes: the mark and one letter. The mark alone has to be
    // enough to recognise the encoding.
    std::string text;
    Options options;
    std::string message;
  } cases[] = {
      {"empty file", "", {}, "line 1: the file is empty"},
      {"only comments", "# nothing\n\n", {}, "line 2: no header: only blank lines and comments"},
      {"missing header", "0,1\n1,1\n", {},
       "line 1: no header: the first line must name the columns, e.g. time_s,current_mCA"},
      {"no separator", "time_s current_CA\n", {},
       "line 1: the header must name time_s and a current column, separated by a comma, "
       "semicolon or tab"},
      {"unknown column", "time_s,voltage_V\n", {},
       "line 1: the header has no current column (current_CA, current_mCA or current_A) (not "
       "read: 'voltage_V')"},
      {"two currents", "time_s,current_CA,current_mCA\n", {},
       "line 1, column 3 (current_mCA): two current columns, 'current_CA' in column 2 and "
       "'current_mCA' in column 3; choose one with the columns option, e.g. current_CA=2"},
      {"repeated column", "time_s,current_CA,time_s\n", {},
       "line 1, column 3 (time_s): two time columns, 'time_s' in column 1 and 'time_s' in "
       "column 3; choose one with the columns option, e.g. time_s=1"},
      {"no time", "current_CA,temperature_C\n", {}, "line 1: the header has no time_s column"},
      {"no current", "time_s,temperature_C\n", {},
       "line 1: the header has no current column (current_CA, current_mCA or current_A)"},
      {"A without capacity", "time_s,current_A\n0,1\n1,1\n", {},
       "line 1, column 2 (current_A): currents in A need the cell's capacity: give capacity_Ah="},
      {"UTF-16", "\xFF\xFEt\0i\0", {},
       "line 1: the file is UTF-16 text; save it as UTF-8 or plain text"},
      {"decreasing time", "current_CA,time_s\n1,10\n1,9.5\n", {},
       "line 3, column 2 (time_s): the time 9.5 is before the previous row's 10"},
      {"negative time", "time_s,current_CA\n-1,1\n", {},
       "line 2, column 1 (time_s): the time lies before 0"},
      {"below absolute zero", "time_s,current_CA,temperature_C\n0,1,20\n1,1,-273.16\n", {},
       "line 3, column 3 (temperature_C): the temperature lies below absolute zero, -273.15 °C"},
      {"text in a number", "time_s,current_CA\n0,1\n1,abc\n", {},
       "line 3, column 2 (current_CA): 'abc' is not a number"},
      {"decimal comma", "time_s;current_CA\n0;0,5\n", {},
       "line 2, column 2 (current_CA): '0,5' is not a number (the decimal point is '.')"},
      {"NaN", "time_s,current_CA,temperature_C\n0,1,NaN\n", {},
       "line 2, column 3 (temperature_C): 'NaN' is not a number"},
      {"inf", "time_s,current_CA\n0,inf\n", {}, "line 2, column 2 (current_CA): 'inf' is not a number"},
      {"beyond the range", "time_s,current_CA\n0,1e5000\n", {},
       "line 2, column 2 (current_CA): '1e5000' is not a number"},
      {"empty field", "time_s,current_CA\n0,\n", {}, "line 2, column 2 (current_CA): the field is empty"},
      {"missing field", "time_s,current_CA,temperature_C\n0,1\n", {},
       "line 2, column 3 (temperature_C): missing: the header names 3 columns"},
      {"extra field", "time_s,current_CA\n0,1,2\n", {},
       "line 2, column 3: more fields than the header's 2"},
      {"a line of 1 MB", longLine, {},
       "line 3: the line is longer than 65536 bytes; is this a profile?"},
      {"one row", "time_s,current_CA\n0,1\n", {},
       "line 2: a profile needs two rows at least: the last one marks where the log ends"},
      {"header only", "time_s,current_CA\n", {},
       "line 1: a profile needs two rows at least: the last one marks where the log ends"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(c.text, c.options), c.message);
  }
}

// A field of 100 characters is quoted by its first 40 and an ellipsis, which keeps a message short
// however long the field in the log is.
TEST(ProfileReader, QuotesALongFieldShortened) {
  const std::string field(100, 'x');
  EXPECT_EQ(refusal("time_s,current_CA\n0," + field + "\n"),
            "line 2, column 2 (current_CA): '" + std::string(40, 'x') + "…' is not a number");
}

TEST(ProfileCheck, SummarisesTheLog) {
  // The log starts at 2.5 s and has a comment between header and data, so the first time is not
  // simply 0 and the row count of 3 covers neither the header nor the comment.
  std::istringstream in("time_s\tcurrent_mCA\n# t\n2.5\t1\n3\t2\n7200\t0\n");
  const formats::profile::Summary s = formats::profile::check(in, {});
  EXPECT_EQ(s.rows, 3);
  EXPECT_EQ(s.firstTime, 2.5L);
  EXPECT_EQ(s.lastTime, 7200);
  EXPECT_EQ(s.layout.separator, '\t');
  EXPECT_EQ(s.layout.unit, CurrentUnit::mCA);
  // Columns count from 1 in a layout, which leaves 0 to say that the header names no temperature.
  EXPECT_EQ(s.layout.temperatureColumn, 0);
}

// The source's segments, in the order a run takes them.
struct Segments {
  // Read again by the opener each time the source opens the log. A test can change it after
  // construction to play a file that was edited between check and run.
  std::string text;
  formats::profile::Summary summary;
  // Its opener holds a pointer to this object, so a Segments has to stay where it was built: moved
  // elsewhere, its source would go on reading the text of the old object.
  std::unique_ptr<formats::profile::Source> source;

  // The check has to come first, as the source is built from its summary. A log that check refuses
  // throws out of the constructor, so no Segments exists for it.
  explicit Segments(std::string t, const Options& options = {}) : text(std::move(t)) {
    std::istringstream in(text);
    summary = formats::profile::check(in, options);
    source = std::make_unique<formats::profile::Source>(
        [this] { return std::make_unique<std::istringstream>(text); }, options, summary);
  }
};

// A row's values hold from its time up to the next row's. Three rows thus give two segments, 10 to
// 30 s and 30 to 60 s, and a rest from 0 to 10 s goes before them because the log starts late. The
// last row's 9s only mark the end and appear in no segment.
TEST(ProfileSource, RestsBeforeTheFirstRowAndEndsAtTheLast) {
  Segments s("time_s,current_CA,temperature_C\n10,0.5,20\n30,-0.25,5\n60,9,9\n");
  model::schedule::Segment seg;
  // The argument is where the segment starts: 0 at first, then the end of the segment before.
  ASSERT_TRUE(s.source->next(0, seg));
  EXPECT_EQ(seg.end, 10);
  EXPECT_EQ(seg.current, 0);
  // The rest carries no current but already takes the first row's temperature.
  EXPECT_EQ(seg.temperature, 20);
  ASSERT_TRUE(s.source->next(10, seg));
  EXPECT_EQ(seg.end, 30);
  EXPECT_EQ(seg.current, 0.5L);
  ASSERT_TRUE(s.source->next(30, seg));
  EXPECT_EQ(seg.end, 60);
  EXPECT_EQ(seg.current, -0.25L);
  EXPECT_EQ(seg.temperature, 5);
  EXPECT_FALSE(s.source->next(60, seg));
  // Looped, the log starts again at its first row where the pass ended,
  // without the rest before it.
  s.source->rewind();
  // The second pass starts at 60 s with the row logged at 10 s, which held for 20 s, so its
  // segment ends at 60 + 20 = 80 s.
  ASSERT_TRUE(s.source->next(60, seg));
  EXPECT_EQ(seg.end, 80);
  EXPECT_EQ(seg.current, 0.5L);
}

// The summary still speaks of three rows ending at 9 s while the text now stops at 5 s. The stream
// copies the text when it is opened, so the test also relies on the source opening the log after
// construction, not during it.
TEST(ProfileSource, RefusesAFileThatChangedSinceItWasChecked) {
  Segments s("time_s,current_CA\n0,1\n5,1\n9,0\n");
  s.text = "time_s,current_CA\n0,1\n5,1\n";
  model::schedule::Segment seg;
  // Still succeeds: the rows at 0 s and 5 s are unchanged, and they are all that the first segment
  // needs.
  ASSERT_TRUE(s.source->next(0, seg));
  try {
    s.source->next(5, seg);
    FAIL() << "accepted";
  } catch (const ProfileError& e) {
    EXPECT_STREQ(e.what(), "line 3: the file changed since it was checked");
  }
}

// The step from t to t + 1 s with the run's ten sub-sample times.
model::schedule::StepStimulus stepAt(model::schedule::Cursor& cursor, long double t) {
  using numeric::Ext;
  std::array<long double, 10> times{};
  // Sub-samples count from 1 while the array counts from 0, so times[0] lies at t + 0.1 s and
  // times[9] at the step's end. Each sum is formed in Ext and taken back to long double once,
  // which keeps a sample meant for a row's time, such as 2 + 5/10, exactly on it.
  for (int i = 1; i <= 10; ++i) times[i - 1] = (Ext(t) + (Ext(i) * 1) / 10).value();
  return cursor.step(t, 1, (Ext(t) + 1).value(), times);
}

// A constant log gives the bits of a constant load: current × dt, however
// late the step.
TEST(ProfileStimulus, AConstantLogGivesCurrentTimesDt) {
  // The closing row lies at 1e9 s, far behind the last step tried, so the whole test stays inside
  // one segment of 0.5 CA.
  Segments s("time_s,current_mCA\n0,500\n1e9,0\n");
  model::schedule::Cursor cursor(*s.source, false);
  const long double current = (numeric::Ext(500) / 1000).value();
  // The steps leap forward from 1 s to more than 1e8 s. The charge must not be formed as a
  // difference of two large times, or late steps would lose bits that early ones keep.
  for (long double t : {0.0L, 1.0L, 86399.0L, 123456789.0L}) {
    const model::schedule::StepStimulus step = stepAt(cursor, t);
    EXPECT_TRUE(numeric::sameValue(step.charge, (numeric::Ext(current) * 1).value()));
    for (long double c : step.current) EXPECT_TRUE(numeric::sameValue(c, current));
    EXPECT_FALSE(step.hasTemperature);
  }
}

// A row boundary inside a step: the charge is booked piece by piece, and
// each sub-sample sees the value held at its own time; at exactly a row's
// time its value holds already.
TEST(ProfileStimulus, ABoundaryInsideAStepSplitsChargeAndSamples) {
  Segments s("time_s,current_CA,temperature_C\n0,0.5,30\n2.25,2,-5\n2.5,4,-6\n10,0,0\n");
  model::schedule::Cursor cursor(*s.source, false);
  // The cursor is walked up to the step of interest as a run would do it; these two results are
  // not looked at.
  stepAt(cursor, 0);
  stepAt(cursor, 1);
  const model::schedule::StepStimulus step = stepAt(cursor, 2);
  // The pieces are 0.25 s at 0.5, 0.25 s at 2 and 0.5 s at 4 CA: 0.125 + 0.5 + 2 = 2.625 CA·s. All
  // of these are exact in binary, so the sum can be compared with plain equality.
  EXPECT_EQ(step.charge, 0.5L * 0.25L + 2 * 0.25L + 4 * 0.5L);
  // The samples lie at 2.1, 2.2 and so on up to 3.0 s. The third, at 2.3 s, is the first behind
  // the row at 2.25 s, and the fifth falls exactly on the row at 2.5 s and takes its new value.
  const long double expected[10] = {0.5L, 0.5L, 2, 2, 4, 4, 4, 4, 4, 4};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(step.current[i], expected[i]) << "sub-sample " << i + 1;
  ASSERT_TRUE(step.hasTemperature);
  EXPECT_EQ(step.temperature, 30);  // at the step's start
  // The row at 2.5 s has taken over by 3 s. The -5 between them held at no step's start, so no
  // step reports it.
  EXPECT_EQ(stepAt(cursor, 3).temperature, -6);
}

TEST(ProfileStimulus, EndsAtTheLastRowUnlessRepeated) {
  // One pass lasts 10.5 s: 1 CA up to 9.5 s, then 3 CA for one second. The end falls in the middle
  // of a step, so a single step shows both how a log stops and how it loops.
  const std::string log = "time_s,current_CA\n0,1\n9.5,3\n10.5,7\n";
  {
    Segments s(log);
    model::schedule::Cursor cursor(*s.source, false);
    EXPECT_FALSE(cursor.endedAt(10));
    // Nothing is applied past the log's end: the last row's 7 never is.
    const model::schedule::StepStimulus step = stepAt(cursor, 10);
    EXPECT_EQ(step.charge, 3 * 0.5L);
    EXPECT_EQ(step.current[3], 3);
    EXPECT_EQ(step.current[4], 0);  // 10.5 s: the log has ended
    EXPECT_TRUE(cursor.endedAt(10.5L));
  }
  {
    // A fresh source: the one above has already been read to its end.
    Segments s(log);
    model::schedule::Cursor cursor(*s.source, true);
    // Looped: from 10.5 the first row's 1 holds again, until 20.
    const model::schedule::StepStimulus step = stepAt(cursor, 10);
    EXPECT_EQ(step.charge, 3 * 0.5L + 1 * 0.5L);
    // The sample at 10.6 s, the first one clearly inside the second pass.
    EXPECT_EQ(step.current[5], 1);
    EXPECT_EQ(stepAt(cursor, 19).charge, 1 * 1);
    // The second pass began at 10.5 s, so its row at 9.5 s falls on 20 s, and the sample at 20.1 s
    // already sees its 3.
    EXPECT_EQ(stepAt(cursor, 20).current[0], 3);
    EXPECT_FALSE(cursor.endedAt(1e5L));
  }
}

// A dense log looped every second: a loop of a hundred thousand rows is
// read from the file once and then taken from memory, not parsed again
// every simulated second, and every loop gives the same steps.
TEST(ProfileSource, ALoopedDenseLogIsReadOnce) {
  std::string log = "time_s,current_CA\n";
  const int rows = 100000;
  // Row i lies at i × 1e-5 s, and the bound is inclusive: the extra row at exactly 1 s closes the
  // log. That leaves 100000 pieces, half at 1 and half at 3 CA, so a pass of one second carries 2
  // CA·s.
  for (int i = 0; i <= rows; ++i)
    log += std::to_string(i) + "e-5," + std::to_string(i % 2 == 0 ? 1 : 3) + "\n";
  std::istringstream in(log);
  const formats::profile::Summary summary = formats::profile::check(in, {});
  // Counts how often the source asks for the log. The check above reads a stream of its own and
  // does not add to it.
  int opened = 0;
  formats::profile::Source source(
      [&] {
        ++opened;
        return std::make_unique<std::istringstream>(log);
      },
      {}, summary);
  model::schedule::Cursor cursor(source, true);
  // Six steps run through six passes, which would need six openings if nothing were kept in
  // memory.
  for (int t = 0; t < 6; ++t) EXPECT_NEAR(static_cast<double>(stepAt(cursor, t).charge), 2.0, 1e-9);
  EXPECT_EQ(opened, 1);
}

// Many rows inside one step are integrated as they stream past.
TEST(ProfileStimulus, IntegratesADenseLogWithinOneStep) {
  std::string log = "time_s,current_CA\n";
  const int rows = 4000;
  // The rows are 1 ms apart and the last one, at 4 s, only closes the log, so each of the four
  // steps has to add up 1000 pieces.
  for (int i = 0; i <= rows; ++i)
    log += std::to_string(i) + "e-3," + std::to_string(i % 2 == 0 ? 1 : 3) + "\n";
  Segments s(log);
  model::schedule::Cursor cursor(*s.source, false);
  for (int t = 0; t < 4; ++t) {
    const model::schedule::StepStimulus step = stepAt(cursor, t);
    // Half the time at 1 CA, half at 3: 2 CA·s, give or take the rounding
    // of the piece durations (each 1e-3 s within 2^-60 relative).
    EXPECT_NEAR(static_cast<double>(step.charge), 2.0, 1e-12);
  }
  EXPECT_TRUE(cursor.endedAt(4));
}

// Every segment a source gives over `passes` passes (looped between them).
std::vector<model::schedule::Segment> allSegments(formats::profile::Source& source, int passes) {
  // Time runs on across the passes: each one starts where the one before it ended, as in a looped
  // run. A segment's end is taken as the next start, which suits a log because its segments end at
  // a time.
  std::vector<model::schedule::Segment> out;
  long double start = 0;
  for (int pass = 0; pass < passes; ++pass) {
    // Rewound only once next has returned false, that is, between passes and not before the first.
    if (pass > 0) source.rewind();
    for (model::schedule::Segment seg; source.next(start, seg);) {
      out.push_back(seg);
      start = seg.end;
    }
  }
  return out;
}

bool sameSegments(const std::vector<model::schedule::Segment>& a,
                  const std::vector<model::schedule::Segment>& b) {
  // Also keeps the index into b within range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].until != b[i].until || !numeric::sameValue(a[i].end, b[i].end) ||
        !numeric::sameValue(a[i].current, b[i].current) ||
        a[i].hasTemperature != b[i].hasTemperature ||
        !numeric::sameValue(a[i].temperature, b[i].temperature))
      return false;
  return true;
}

// Rows are 1 s apart. Currents repeat after 37 rows and temperatures after 40, so a pair of values
// comes back only after 1480 rows, and a piece of the log that is lost, doubled or out of place
// shows up in the segments.
std::string longLog(int rows) {
  std::string log = "time_s,current_mCA,temperature_C\n";
  for (int i = 0; i < rows; ++i)
    log += std::to_string(i) + "," + std::to_string(100 + i % 37) + ".5," + std::to_string(i % 40) +
           "\n";
  return log;
}

// A log's bytes kept by its check: exactly the file's, summarised as the
// streamed check summarises the file, and streamed from memory into the
// segments the file gives, pass after pass, after the file is gone. The long
// logs cross the check's chunks and the reader's buffer, and the longest is
// beyond what the source caches after its first pass, so every pass opens
// the kept bytes again.
TEST(ProfileKeptBytes, KeepsTheCheckedFileAndStreamsItWhenTheFileIsGone) {
  const struct {
    const char* what;
    std::string text;
    Options options;
  } cases[] = {
      {"a short log with a byte order mark, CRLF and comments",
       "\xEF\xBB\xBF# logger\r\ntime_s;current_A\r\n\r\n0;1.5\r\n# gap\r\n2.5;-0.25\r\n9;0\r\n",
       {true, 2}},
      {"a log of some 400 KB", longLog(30000), {}},
      {"a log the source does not cache", longLog(formats::profile::kCachedRows + 10), {}},
  };
  const testing_support::TempFolder folder("profile-kept-test");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path path = folder.file("log.csv", c.text);
    const formats::profile::Summary streamed =
        formats::profile::checkFile(path.string(), c.options);
    // Starts with other text in it, to show that the check replaces what the string held and does
    // not append to it.
    auto bytes = std::make_shared<std::string>("left over from before");
    const formats::profile::Summary kept =
        formats::profile::checkFileKeepingBytes(path.string(), c.options, *bytes);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two logs of several hundred
    // kilobytes.
    EXPECT_TRUE(*bytes == c.text);
    EXPECT_EQ(kept.rows, streamed.rows);
    EXPECT_TRUE(numeric::sameValue(kept.firstTime, streamed.firstTime));
    EXPECT_TRUE(numeric::sameValue(kept.lastTime, streamed.lastTime));
    EXPECT_EQ(kept.layout.separator, streamed.layout.separator);
    EXPECT_EQ(kept.layout.currentColumn, streamed.layout.currentColumn);
    EXPECT_EQ(kept.layout.temperatureColumn, streamed.layout.temperatureColumn);
    EXPECT_EQ(kept.layout.unit, streamed.layout.unit);

    formats::profile::Source fromFile(formats::profile::fileOpener(path.string()), c.options,
                                      streamed);
    // All three passes have to be collected before the file is removed below. The source may open
    // it again for each of them.
    const std::vector<model::schedule::Segment> expected = allSegments(fromFile, 3);
    // Every log starts at 0 s: no rest before it.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(3 * (streamed.rows - 1)));
    std::filesystem::remove(path);
    // Built from the summary of the check that kept the bytes, so that bytes and summary are
    // tested as the pair they are used as.
    formats::profile::Source fromBytes(formats::profile::bytesOpener(bytes), c.options, kept);
    EXPECT_TRUE(sameSegments(allSegments(fromBytes, 3), expected));
  }
}

// A file refused while its bytes are kept is refused in the same words as
// by the streamed check, however far into the file its fault lies.
TEST(ProfileKeptBytes, RefusesAFileAsTheStreamedCheckDoes) {
  const testing_support::TempFolder folder("profile-kept-test");
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"no time column", "current_CA\n1\n"},
      {"a bad number far into the file", longLog(20000) + "20000,abc,3\n20001,0,3\n"},
      {"times going back far into the file", longLog(20000) + "5,1,1\n"},
      {"one row only", "time_s,current_CA\n0,1\n"},
  };
  // Hides the helper of the same name above. It takes any call and catches std::exception, so a
  // failure of another type is still compared by its words.
  const auto refusal = [](const std::function<void()>& check) -> std::string {
    try {
      check();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "accepted";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.file("bad.csv", c.text).string();
    std::string bytes;
    const std::string streamed = refusal([&] { formats::profile::checkFile(path, {}); });
    // Without this, two checks that both accepted the file would agree and the comparison below
    // would pass.
    EXPECT_NE(streamed, "accepted");
    EXPECT_EQ(refusal([&] { formats::profile::checkFileKeepingBytes(path, {}, bytes); }), streamed);
  }
  std::string bytes;
  const std::string missing = (folder.path() / "missing.csv").string();
  // A file that cannot be opened has to throw, not pass for an empty log.
  EXPECT_THROW(formats::profile::checkFileKeepingBytes(missing, {}, bytes), std::runtime_error);
}

}  // namespace
