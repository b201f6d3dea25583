// Load profiles in the forms cyclers, drive-cycle files and current loggers
// write them: each must give the same rows, and so the same run, as the
// same data written in the native form; what the reader guessed is said in
// its layout's words; and what it cannot read is refused, naming both
// candidates or the option that supplies what is missing.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/profile.h"
#include "core/model/engine.h"
#include "core/model/run.h"
#include "core/model/schedule_stimulus.h"
#include "core/model/stimulus.h"
#include "core/numeric/numeric.h"
#include "support/test_host.h"

namespace {

using formats::profile::Options;
using formats::profile::Row;
using testing_support::TestHost;

// The data every convention below writes: 1 h at 0.25 CA, 30 min charging
// at 0.125 CA, 1 h at 0.5 CA; a 2 Ah cell. Each value is exact in binary,
// so A, mA and µA give the very bits the CA column gives.
const std::string kNative =
    "time_s,current_CA,temperature_C\n0,0.25,25\n3600,-0.125,20\n5400,0.5,30\n9000,0,30\n";
// The same spans without temperatures, as the reference for conventions that log none; the run
// then takes its temperature from the generator. The last row, at no current, closes the span that
// starts at 5400 s and so gives it its hour.
const std::string kNativeNoTemperature =
    "time_s,current_CA\n0,0.25\n3600,-0.125\n5400,0.5\n9000,0\n";

// A 2 Ah cell turns 0.5 A, 500 mA or 500000 µA into 0.25 CA. A column in mA is refused without a
// capacity, while columns in CA need none.
Options withCapacity(Options o = {}) {
  o.capacityAh = 2;
  return o;
}
// The option's text is a view: the literals outlive every reader.
Options withColumns(std::string_view columns) {
  // Starts from the capacity, because the option's texts below name currents in A or mA.
  Options o = withCapacity();
  o.columns = columns;
  return o;
}

// Runs the Reader alone until next returns false, so the rows are seen as converted, before any
// simulation. A single Row is reused and copied into the list at each step.
std::vector<Row> rowsOf(const std::string& text, const Options& options) {
  std::istringstream in(text);
  formats::profile::Reader reader(in, options);
  std::vector<Row> rows;
  Row row;
  while (reader.next(row)) rows.push_back(row);
  return rows;
}

// Goes through check, which reads past the header to the last row, so a fault in the data throws
// here as well.
formats::profile::Layout layoutOf(const std::string& text, const Options& options) {
  std::istringstream in(text);
  return formats::profile::check(in, options).layout;
}

// A run's listing and end state, driven by a profile's text.
struct Outcome {
  std::vector<std::string> listing;
  long double simTime;
  long double dischargedCharge;
  float ggDischarged;
  long double temperature;
};

// Reads the log twice: check scans it for the Summary that the Source needs, then the Source opens
// a stream of its own through the function it is given. Each call builds a new Model and host, so
// one run cannot carry state into another.
Outcome runOf(const std::string& log, const Options& options) {
  model::engine::Model model;
  model::stimulus::BuiltInGenerators generators(model.state);
  // Shared, because the function given to the Source captures the pointer by value: the text lives
  // as long as that function does, and each call of it opens a new stream at the start of the
  // text.
  auto text = std::make_shared<const std::string>(log);
  std::istringstream in(*text);
  const formats::profile::Summary summary = formats::profile::check(in, options);
  auto source = std::make_unique<formats::profile::Source>(
      [text] { return std::make_unique<std::istringstream>(*text); }, options, summary);
  model::stimulus::ScheduleStimulus stimulus(std::move(source), false, generators, model.state);
  TestHost host(model);
  // The run happens in this call, so the listing and the state are read only after it.
  model::run::btnSimulClick(model, host, {model::stimulus::Evaluation::Fast, &stimulus, 1});
  const model::engine::State& s = model.state;
  return {host.listing, s.simTime, s.dischargedCharge, s.ggDischarged, s.temperature};
}

struct Convention {
  const char* what;
  std::string text;
  Options options;
  // Chooses the native run to compare with, and whether the temperatures of the rows are checked.
  bool hasTemperature;
  // What the layout says of it (a part of layoutText).
  const char* said;
};

// The entries carry the native data in other units or layouts: 0.25 CA is 0.5 A, 500 mA or 500000
// µA, and 3600 s is 60 min, 1 h or 3600000 ms. Where charge counts as positive the signs are
// reversed, so discharging at 0.25 CA appears as -0.5 A. The entry with only a date column starts
// at 23:30:00.500 and crosses midnight: its first row becomes time 0, and 00:30:00.500 the next
// day becomes 3600. The entry with both elapsed time and a date uses the elapsed time and reports
// the date as not read.
const Convention kConventions[] = {
    {"drive cycle, header in a comment",
     "# a drive cycle, 1 Hz, positive = discharge\n# time [s],current [A]\n"
     "0,0.5\n3600,-0.25\n5400,1\n9000,0\n",
     withCapacity(), false,
     "columns: time 'time [s]' in s, current 'current [A]' in A (named by the comment on line "
     "2); current sign: discharge positive (drive cycle or logger)"},
    {"cycler export with date, step and voltage",
     "Data_Point,Date_Time,Test_Time(s),Step_Index,Current(A),Voltage(V),Aux_Temperature_1(C)\n"
     "1,2024-01-05 10:00:00,0,1,-0.5,3.71,25\n2,2024-01-05 11:00:00,3600,2,0.25,3.52,20\n"
     "3,2024-01-05 11:30:00,5400,3,-1,3.90,30\n4,2024-01-05 12:30:00,9000,4,0,3.40,30\n",
     withCapacity(), true,
     "not read: 'Data_Point' 'Step_Index' 'Voltage(V)' 'Date_Time'; current sign: charge "
     "positive (cycler export)"},
    {"cycler export in mA, spaces in the names",
     "Cycle,Step,Total Time(s),Current(mA),Temp(C)\n1,1,0,-500,25\n1,2,3600,250,20\n"
     "1,3,5400,-1000,30\n1,3,9000,0,30\n",
     withCapacity(), true, "current sign: charge positive (cycler export)"},
    {"electrochemistry export, tabs",
     "time/s\t<I>/mA\tEcell/V\tT/\u00b0C\n0\t-500\t3.7\t25\n3600\t250\t3.6\t20\n"
     "5400\t-1000\t3.9\t30\n9000\t0\t3.5\t30\n",
     withCapacity(), true, "current '<I>/mA' in mA"},
    {"battery archive names",
     "test_time_second,current_ampere,temperature_celsius\n0,-0.5,25\n3600,0.25,20\n"
     "5400,-1,30\n9000,0,30\n",
     withCapacity(), true, "current sign: charge positive (cycler export)"},
    {"logger in minutes and amps, semicolons",
     "Time [min];Amps;Temperature [C]\n0;0.5;25\n60;-0.25;20\n90;1;30\n150;0;30\n", withCapacity(),
     true,
     "columns: time 'Time [min]' in min, current 'Amps' in A, temperature 'Temperature [C]' "
     "in \u00b0C; current sign: discharge positive (drive cycle or logger)"},
    {"hours, upper case",
     "TIME [H],CURRENT_CA\n0,0.25\n1,-0.125\n1.5,0.5\n2.5,0\n",
     {},
     false,
     "time 'TIME [H]' in h"},
    {"milliseconds and microamps",
     "Timestamp(ms),Current(\u00b5A)\n0,-500000\n3600000,250000\n5400000,-1000000\n"
     "9000000,0\n",
     withCapacity(), false,
     "time 'Timestamp(ms)' in ms, current 'Current(\u00b5A)' in "
     "\u00b5A"},
    {"date-time column alone",
     "DateTime,I/A,Temperature [C]\n2024-01-05 23:30:00.500,-0.5,25\n"
     "2024-01-06T00:30:00.500,0.25,20\n2024-01-06 01:00:00.5,-1,30\n"
     "2024-01-06 02:00:00.500,0,30\n",
     withCapacity(), true, "time 'DateTime' in date and time, from the first row"},
    {"no header, columns named by the option", "0,0.5,25\n3600,-0.25,20\n5400,1,30\n9000,0,30\n",
     withColumns("time_s,current_A,temperature_C"), true, "(named by the columns option)"},
    {"no header, columns picked by number",
     "7,0,3.7,0.5\n7,3600,3.6,-0.25\n7,5400,3.9,1\n7,9000,3.5,0\n",
     withColumns("current_A=4,time_s=2"), false, "time 'column 2' in s"},
    {"a header replaced by the option, one column skipped",
     "a,b,c\n0,0.5,x\n3600,-0.25,x\n5400,1,x\n9000,0,x\n", withColumns("time_s,current_A,-"), false,
     "current 'current_A' in A"},
    {"columns picked by header name",
     "Zeit;Spannung;Strom\n0;3.7;500\n3600;3.6;-250\n5400;3.9;1000\n9000;3.5;0\n",
     withColumns("time_s=Zeit,current_mA=strom"), false,
     "not read: 'Spannung'; current sign: discharge positive (drive cycle or logger)"},
};

// Compares at two levels: the Reader's rows one by one, then a whole run, which also takes the
// text through check and Source. The native runs are made once and serve as the reference for
// every entry.
TEST(ProfileConventions, GiveTheRowsAndTheRunOfTheNativeForm) {
  const Outcome native = runOf(kNative, {});
  const Outcome nativeNoTemperature = runOf(kNativeNoTemperature, {});
  const std::vector<Row> nativeRows = rowsOf(kNative, {});
  // The two runs differ (the generator's temperature against the log's),
  // and each lists something to compare.
  ASSERT_FALSE(native.listing.empty());
  // Without this difference, an entry whose temperature column was ignored could still match its
  // expected listing.
  ASSERT_NE(native.listing, nativeNoTemperature.listing);
  for (const Convention& c : kConventions) {
    SCOPED_TRACE(c.what);
    const std::vector<Row> rows = rowsOf(c.text, c.options);
    // Fatal, since the loop below indexes both lists by the same i.
    ASSERT_EQ(rows.size(), nativeRows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // A flipped zero is a negative zero: equal, and charging nothing.
      EXPECT_EQ(rows[i].time, nativeRows[i].time) << i;
      EXPECT_EQ(rows[i].current, nativeRows[i].current) << i;
      if (c.hasTemperature) {
        EXPECT_EQ(rows[i].temperature, nativeRows[i].temperature) << i;
      }
    }
    const Outcome o = runOf(c.text, c.options);
    const Outcome& expected = c.hasTemperature ? native : nativeNoTemperature;
    EXPECT_EQ(o.listing, expected.listing);
    EXPECT_TRUE(numeric::sameValue(o.simTime, expected.simTime));
    EXPECT_TRUE(numeric::sameValue(o.dischargedCharge, expected.dischargedCharge));
    EXPECT_EQ(o.ggDischarged, expected.ggDischarged);
    EXPECT_EQ(o.temperature, expected.temperature);
    // Looks for a part only, because the layout text can also describe columns that the entry does
    // not mention; on failure the whole text is printed.
    EXPECT_NE(formats::profile::layoutText(layoutOf(c.text, c.options)).find(c.said),
              std::string::npos)
        << formats::profile::layoutText(layoutOf(c.text, c.options));
  }
}

// The native form says only its sign: nothing in it was guessed.
TEST(ProfileConventions, TheNativeFormSaysOnlyItsSign) {
  // An exact match, unlike the search above, so any added remark on columns or units would fail.
  EXPECT_EQ(formats::profile::layoutText(layoutOf(kNative, {})),
            "current sign: discharge positive");
}

// A cycler logs both ends of a step change at one time: the later row
// holds from it, exactly as if the earlier one were not there.
TEST(ProfileConventions, EqualTimesLetTheLaterRowHold) {
  // Three pairs share a time, at 0, 3600 and 5400. The first pair is identical, the second logs
  // the old current and then the new one, and the third begins with 7 CA and 99 degrees, values
  // wild enough to alter the run if that row had any effect.
  const std::string duplicated =
      "time_s,current_CA,temperature_C\n0,0.25,25\n0,0.25,25\n3600,0.25,25\n3600,-0.125,20\n"
      "5400,7,99\n5400,0.5,30\n9000,0,30\n";
  std::istringstream in(duplicated);
  // Equal times are accepted and counted, one for each row that repeats its predecessor's time.
  EXPECT_EQ(formats::profile::check(in, {}).equalTimes, 3);
  const Outcome expected = runOf(kNative, {});
  const Outcome o = runOf(duplicated, {});
  EXPECT_EQ(o.listing, expected.listing);
  EXPECT_TRUE(numeric::sameValue(o.dischargedCharge, expected.dischargedCharge));
  EXPECT_EQ(o.ggDischarged, expected.ggDischarged);
  EXPECT_EQ(o.temperature, expected.temperature);
}

// The header's style gives the sign; either option overrides it, and the
// layout says which was taken and why.
TEST(ProfileConventions, TheSignComesFromTheHeaderOrTheOption) {
  Options chargePositive = withCapacity();
  chargePositive.chargePositive = true;
  Options dischargePositive = withCapacity();
  dischargePositive.dischargePositive = true;
  // Each text logs 1 A for one second and differs only in the style of its header. With 2 Ah that
  // is 0.5 CA, so the sign of the first row tells which convention was applied. The second row is
  // needed because a log that spans no time is refused.
  const std::string cycler = "Test_Time(s),Current(A)\n0,1\n1,0\n";
  const std::string driveCycle = "Time [s],Current [A]\n0,1\n1,0\n";
  const std::string native = "time_s,current_A\n0,1\n1,0\n";
  struct Case {
    const char* what;
    const std::string& text;
    Options options;
    long double current;
    const char* said;
  } cases[] = {
      {"cycler", cycler, withCapacity(), -0.5L, "current sign: charge positive (cycler export)"},
      {"cycler, discharge positive", cycler, dischargePositive, 0.5L,
       "current sign: discharge positive (as set)"},
      {"drive cycle", driveCycle, withCapacity(), 0.5L,
       "current sign: discharge positive (drive cycle or logger)"},
      {"drive cycle, charge positive", driveCycle, chargePositive, -0.5L,
       "current sign: charge positive (as set)"},
      {"native", native, withCapacity(), 0.5L, "current sign: discharge positive"},
      {"native, charge positive", native, chargePositive, -0.5L,
       "current sign: charge positive (as set)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rowsOf(c.text, c.options)[0].current, c.current);
    const std::string said = formats::profile::layoutText(layoutOf(c.text, c.options));
    // Takes the layout text from its last mention of the sign to the end, so column descriptions
    // before it do not matter, but an extra word after it fails. If the mention were missing,
    // substr would throw std::out_of_range and the test would fail.
    EXPECT_EQ(said.substr(said.rfind("current sign")), c.said);
  }
}

TEST(ProfileConventions, RefusesWhatItCannotReadSayingWhy) {
  Options both = withCapacity();
  // Each option is valid alone; set together they contradict each other, so check refuses them
  // even with a sound header.
  both.chargePositive = both.dischargePositive = true;
  struct Case {
    const char* what;
    std::string text;
    Options options;
    std::string message;
    // What the caller could supply to make the log readable: a capacity or a header, or Nothing
    // when the text or the options themselves are at fault.
    formats::profile::Missing missing;
  } cases[] = {
      {"two currents", "Test_Time(s),Current(A),current_mA\n", withCapacity(),
       "line 1, column 3 (current_mA): two current columns, 'Current(A)' in column 2 and "
       "'current_mA' in column 3; choose one with the columns option, e.g. current_A=2",
       formats::profile::Missing::Nothing},
      {"two times", "time_s,Current(A),Time [min]\n", withCapacity(),
       "line 1, column 3 (Time [min]): two time columns, 'time_s' in column 1 and 'Time [min]' "
       "in column 3; choose one with the columns option, e.g. time_s=1",
       formats::profile::Missing::Nothing},
      {"two currents in a comment header", "# x\n# time_s,I/mA,Amps\n0,1,1\n", withCapacity(),
       "line 2, column 3 (Amps): two current columns, 'I/mA' in column 2 and 'Amps' in column "
       "3; choose one with the columns option, e.g. current_mA=2",
       formats::profile::Missing::Nothing},
      {"decreasing time",
       "time_s,current_CA\n0,1\n5,1\n5,2\n# gap\n4.5,2\n",
       {},
       "line 6, column 1 (time_s): the time 4.5 is before the previous row's 5",
       formats::profile::Missing::Nothing},
      {"decreasing date",
       "Date_Time,current_CA\n2024-01-05 10:00:00,1\n2024-01-05 09:59:59,1\n",
       {},
       "line 3, column 1 (Date_Time): the time -1 is before the previous row's 0",
       formats::profile::Missing::Nothing},
      {"no date",
       "Date_Time,current_CA\n05/01/2024 10:00,1\n",
       {},
       "line 2, column 1 (Date_Time): '05/01/2024 10:00' is not a date and time like "
       "2024-01-05 10:00:00.250",
       formats::profile::Missing::Nothing},
      {"no span",
       "time_s,current_CA\n3,1\n3,0\n",
       {},
       "line 3: the log spans no time: its last row has the time of its first",
       formats::profile::Missing::Nothing},
      {"mA without capacity",
       "Test_Time(s),Current(mA)\n0,1\n",
       {},
       "line 1, column 2 (Current(mA)): currents in mA need the cell's capacity: give "
       "capacity_Ah=",
       formats::profile::Missing::Capacity},
      {"no header, no comment naming columns",
       "# logger 7, exported\n0,1\n1,1\n",
       {},
       "line 2: no header: the first line must name the columns, e.g. time_s,current_mCA",
       formats::profile::Missing::Header},
      {"no current, ignored columns named",
       "time_s,Voltage(V),Strom\n",
       {},
       "line 1: the header has no current column (current_CA, current_mCA or current_A) (not "
       "read: 'Voltage(V)' 'Strom')",
       formats::profile::Missing::Nothing},
      {"both signs", "time_s,current_CA\n", both,
       "line 1: charge positive and discharge positive exclude each other",
       formats::profile::Missing::Nothing},
      {"option names too few", "a,b,c\n", withColumns("time_s,current_A"),
       "line 1: the columns option names 2 columns, the header 3",
       formats::profile::Missing::Nothing},
      {"pick by name without a header", "0,1\n", withColumns("time_s=t,current_A=2"),
       "line 1: the columns option picks 't' by name, but the file has no header: pick by "
       "number",
       formats::profile::Missing::Nothing},
      {"pick beyond the row", "0,1\n", withColumns("time_s=1,current_A=3"),
       "line 1: the columns option picks column 3; the first row has 2",
       formats::profile::Missing::Nothing},
      {"pick of an unknown name", "t,i\n", withColumns("zeit=t,current_A=i"),
       "line 1: the columns option's 'zeit=t' is no pick NAME=COLUMN, e.g. current_mA=3 or "
       "current_mA=Strom",
       formats::profile::Missing::Nothing},
      {"header not found", "t,i\n", withColumns("time_s=t,current_A=x"),
       "line 1: the header has no column 'x'", formats::profile::Missing::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.text);
    try {
      formats::profile::check(in, c.options);
      ADD_FAILURE() << "accepted";
    } catch (const formats::profile::ProfileError& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.missing(), c.missing);
    }
  }
}

}  // namespace
