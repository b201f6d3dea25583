/*
 * Runs protocol texts, the written lists of charge, discharge and rest steps, through the parser
 * and pins the segments they expand to, the messages of refused texts and the stimulus a run gets
 * from them. A text goes through parse into a Protocol, a Source hands out its steps as segments
 * with their repeats unrolled, and a Cursor cuts these into time steps. Steps that end at a time
 * need nothing else, while a step that lasts until full or empty goes on until the cell's state is
 * reported to the cursor after a time step. One test holds a protocol against the equivalent
 * profile log, so both kinds of stimulus have to agree to the bit.
 */
#include "core/formats/protocol.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/formats/profile.h"
#include "core/formats/stimulus_file.h"
#include "core/model/schedule.h"
#include "core/numeric/numeric.h"
#include "support/temp_folder.h"

namespace {

using formats::protocol::ProtocolError;
using model::schedule::Segment;
using model::schedule::SegmentEnd;
using numeric::Ext;

// Lists one pass of the protocol, repeats unrolled. A text that parse refuses throws from here and
// fails the test.
std::vector<Segment> expand(const std::string& text,
                            const formats::protocol::Options& options = {}) {
  formats::protocol::Source source(formats::protocol::parse(text, options));
  std::vector<Segment> segments;
  long double start = 0;
  Segment s;
  while (source.next(start, s)) {
    segments.push_back(s);
    start = s.until == SegmentEnd::AtTime ? s.end : start + 1;
  }
  return segments;
}

// Only parses and builds no source, so each message compared has to come from reading the text,
// before a run begins. "accepted" stands for a text that passed.
std::string refusal(const std::string& text, const formats::protocol::Options& options = {}) {
  try {
    formats::protocol::parse(text, options);
  } catch (const ProtocolError& e) {
    return e.what();
  }
  return "accepted";
}

// Steps are separated by line ends or commas, keywords are read in either case, and a unit may
// touch its number. C is read by its place: in the current of a step it is a rate, behind the
// second "at", or the only one of a rest, it is a temperature.
TEST(ProtocolParse, ExpandsStepsWithTheirUnits) {
  const auto segments = expand(
      "discharge at 0.5 C for 2 h\n"
      "charge at 200 mCA for 45 min, rest for 30 s at 10 °C\n"
      "# a comment\n"
      "DISCHARGE at 1CA for 1.5d at -5 C\n"
      "charge at 0.3 A until full\n"
      "discharge at 600mA until empty at 40 °C\n",
      {1.2L});
  ASSERT_EQ(segments.size(), 6u);
  // A discharge is positive and a charge negative, the sign that the charges of the run's steps
  // have too.
  EXPECT_EQ(segments[0].current, 0.5L);
  EXPECT_EQ(segments[0].end, 7200);
  EXPECT_FALSE(segments[0].hasTemperature);
  EXPECT_EQ(segments[1].current, -(Ext(200) / 1000).value());
  // Ends are absolute times, added up from the start of the protocol: 7200 + 2700 = 9900 s, then
  // 30 s of rest up to 9930 s.
  EXPECT_EQ(segments[1].end, 7200 + 2700);
  EXPECT_EQ(segments[2].current, 0);
  EXPECT_EQ(segments[2].end, 9930);
  EXPECT_TRUE(segments[2].hasTemperature);
  EXPECT_EQ(segments[2].temperature, 10);
  EXPECT_EQ(segments[3].current, 1);
  // 1.5 d are 129600 s, so the step ends at 139530 s.
  EXPECT_EQ(segments[3].end, 9930 + 1.5L * 86400);
  EXPECT_EQ(segments[3].temperature, -5);
  // 0.3 A on a cell of 1.2 Ah is 0.25 C.
  EXPECT_EQ(segments[4].current, -(Ext(0.3L) / 1.2L).value());
  // Only the kind of ending is checked: such a segment lasts as long as the cell takes, not up to
  // a known time.
  EXPECT_EQ(segments[4].until, SegmentEnd::UntilFull);
  // The mA become A before the capacity divides them: 600 mA, 0.6 A, 0.5 C. The two divisions are
  // written in that order to round as the parser does.
  EXPECT_EQ(segments[5].current, ((Ext(600) / 1000) / 1.2L).value());
  EXPECT_EQ(segments[5].until, SegmentEnd::UntilEmpty);
  EXPECT_EQ(segments[5].temperature, 40);
}

TEST(ProtocolParse, RepeatsBlocksNested) {
  // The outer block lasts 1 + 3 × 2 = 7 s and runs twice, so the rest starts at 14 s and ends at
  // 19 s. That makes 2 × (1 + 3) + 1 = 9 segments.
  const auto segments = expand(
      "repeat 2 {\n"
      "  discharge at 1 C for 1 s\n"
      "  repeat 3 { charge at 1 C for 2 s }\n"
      "}, rest for 5 s");
  std::vector<long double> currents;
  std::vector<long double> ends;
  for (const Segment& s : segments) {
    currents.push_back(s.current);
    ends.push_back(s.end);
  }
  EXPECT_EQ(currents, (std::vector<long double>{1, -1, -1, -1, 1, -1, -1, -1, 0}));
  EXPECT_EQ(ends, (std::vector<long double>{1, 3, 5, 7, 8, 10, 12, 14, 19}));
  // 10^18 steps of 1 s could not be walked through, so count and duration have to come from
  // multiplying the repeats. The count still fits in 64 bits, whose signed maximum is about 9.22 ×
  // 10^18.
  const formats::protocol::Protocol p =
      formats::protocol::parse("repeat 1000000000 { repeat 1000000000 {rest for 1 s}}", {});
  EXPECT_EQ(p.expandedSteps, 1'000'000'000'000'000'000);
  EXPECT_EQ(p.duration, 1e18L);
  EXPECT_TRUE(p.fixedDuration);
  // One until-step is enough to leave the length of a protocol open.
  EXPECT_FALSE(formats::protocol::parse("charge at 1 C until full", {}).fixedDuration);
}

// A climate chamber holds its last setting: a step without a temperature
// keeps the one before it, within repeats and from one pass of a repeated
// protocol to the next; before any step sets one, the generator runs.
TEST(ProtocolParse, StepsWithoutATemperatureKeepThePreviousOne) {
  struct Case {
    std::string text;
    // Whether the segment has a temperature, and which. The number counts only where the flag is
    // true; the zeros beside false are fillers.
    std::vector<std::pair<bool, long double>> temperatures;  // per segment
  } cases[] = {
      {"rest for 1 s, charge at 1 C for 1 h at 10 \u00b0C, rest for 1 h",
       {{false, 0}, {true, 10}, {true, 10}}},
      {"discharge at 1 C for 1 s at 10 C, rest for 1 s at -5 C, rest for 1 s",
       {{true, 10}, {true, -5}, {true, -5}}},
      {"repeat 2 { rest for 1 s, discharge at 1 C for 1 s at 30 C }",
       {{false, 0}, {true, 30}, {true, 30}, {true, 30}}},
  };
  for (const Case& c : cases) {
    const std::vector<Segment> segments = expand(c.text);
    // The lengths have to match before the loop indexes both lists.
    ASSERT_EQ(segments.size(), c.temperatures.size()) << c.text;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      EXPECT_EQ(segments[i].hasTemperature, c.temperatures[i].first) << c.text << " #" << i;
      if (c.temperatures[i].first) {
        EXPECT_EQ(segments[i].temperature, c.temperatures[i].second) << c.text << " #" << i;
      }
    }
  }
  // A rewound protocol (--repeat) goes on at the chamber's last setting.
  formats::protocol::Source source(
      formats::protocol::parse("rest for 1 s, rest for 1 s at 12 C", {}));
  Segment s;
  ASSERT_TRUE(source.next(0, s));
  ASSERT_TRUE(source.next(1, s));
  // The source has to report its end before it is rewound, as in a looped run.
  ASSERT_FALSE(source.next(2, s));
  source.rewind();
  // The same step that had no temperature in the first pass now has the 12 °C left by the last
  // one. Rewinding goes back to the first step but does not forget the setting.
  ASSERT_TRUE(source.next(2, s));
  EXPECT_TRUE(s.hasTemperature);
  EXPECT_EQ(s.temperature, 12);
}

std::string nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "repeat 2 {\n";
  return s;
}

// Columns count from 1, and the word quoted is the one at which reading stopped. Where the line
// ends too early there is no such word, so "discharge at 1 C" is reported at the step's first
// word. Range faults come in two kinds: 1e5000 is too large as a number, while 1e4930 can be read
// but overflows once the days are turned into seconds.
TEST(ProtocolParse, RefusesNamingLineColumnAndWord) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "line 1, at the end of the line: the protocol has no steps"},
      {"# only a comment\n", "line 1, at the end of the line: the protocol has no steps"},
      {"dischrage at 1 C for 1 h",
       "line 1, column 1, at 'dischrage': expected a step: discharge, charge, rest or repeat"},
      {"rest for 1 h\ndischarge 1 C for 1 h",
       "line 2, column 11, at '1': expected 'at' and the current"},
      {"discharge at C for 1 h",
       "line 1, column 14, at 'C': expected the current, e.g. 0.5 C or 200 mCA"},
      {"discharge at 1 X for 1 h",
       "line 1, column 16, at 'X': expected a current unit: C, CA, mCA, A or mA"},
      {"discharge at -1 C for 1 h",
       "line 1, column 14, at '-1': the current has no sign: say discharge or charge"},
      {"discharge at 1 A for 1 h",
       "line 1, column 16, at 'A': currents in A and mA need the cell's capacity: give "
       "capacity_Ah="},
      {"discharge at 1 C fro 1 h",
       "line 1, column 18, at 'fro': expected 'for' and a duration, or 'until empty'"},
      {"discharge at 1 C", "line 1, column 1, at 'discharge': expected 'for' and a duration, or "
                           "'until empty'"},
      {"rest for 1 week", "line 1, column 12, at 'week': expected a time unit: s, min, h or d"},
      {"rest for 0 s", "line 1, column 10, at '0': a step lasts longer than 0"},
      {"rest for 0.0009 s", "line 1, column 10, at '0.0009': a step lasts 1 ms at least"},
      {"rest for 1e5000 s", "line 1, column 10, at '1e5000': the number is out of range"},
      {"rest for 1e4930 d", "line 1, column 10, at '1e4930': the duration is out of range"},
      {"charge at 1 C until empty", "line 1, column 21, at 'empty': expected 'until full'"},
      {"rest until full", "line 1, column 6, at 'until': a rest lasts for a time, not until"},
      {"rest for 1 h for 2 h", "line 1, column 14, at 'for': the step already has its end"},
      {"rest for 1 h at 5 C at 6 C",
       "line 1, column 21, at 'at': the step already has its temperature"},
      {"rest for 1 h at 5 K", "line 1, column 19, at 'K': expected the temperature's unit: °C or C"},
      {"rest for 1 h at -300 °C",
       "line 1, column 17, at '-300': the temperature lies below absolute zero, -273.15 °C"},
      {"rest for 1 h rest for 2 h",
       "line 1, column 14, at 'rest': expected a comma or a new line after the step"},
      {"repeat 3 {\nrest for 1 h\n", "line 2, at the end of the line: a repeat block is missing its '}'"},
      {"rest for 1 h }", "line 1, column 14, at '}': '}' without a 'repeat ... {'"},
      {"repeat 0 { rest for 1 s }",
       "line 1, column 8, at '0': the number of repeats is a whole number from 1 to 1000000000"},
      {"repeat 2.5 { rest for 1 s }",
       "line 1, column 8, at '2.5': the number of repeats is a whole number from 1 to 1000000000"},
      {"repeat 2 rest for 1 s", "line 1, column 10, at 'rest': expected '{' after the repeat count"},
      {"repeat 2 { }", "line 1, column 12, at '}': the repeat block has no steps"},
      {nested(33), "line 33, column 1, at 'repeat': repeat blocks are nested more than 32 deep"},
      {"\xFF\xFE" "r", "line 1: the file is UTF-16 text; save it as UTF-8 or plain text"},
      {std::string(2 << 20, '\n'), "line 1: the protocol is longer than 1 MiB; is this a protocol?"},
  };
  for (const Case& c : cases) {
    // Cut to 60 characters, because one of the texts is 2 MiB of line ends.
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(refusal(c.text), c.message);
  }
}

// The wording battery-simulation users write gives the very segments of
// the native wording.
TEST(ProtocolParse, ReadsTheSimulationUsersWording) {
  // Both texts are expanded and compared segment by segment. The rate C/N means 1/N, so C/5 is 0.2
  // C. For C/3 the native text has 24 digits, enough to come out as the same long double as the
  // division, which an exact comparison needs.
  struct Case {
    std::string wording;
    std::string native;
  } cases[] = {
      {"Discharge at 1C for 1 hour", "discharge at 1 C for 1 h"},
      {"Discharge at C/5 for 10 hours", "discharge at 0.2 C for 10 h"},
      {"Charge at C/2 for 90 mins", "charge at 0.5 C for 90 min"},
      {"Charge at C/3 for 3 hrs", "charge at 0.333333333333333333333333 C for 3 h"},
      {"Charge at 0.5 A for 30 minutes", "charge at 0.5 A for 30 min"},
      {"Rest for 10 minutes", "rest for 10 min"},
      {"REST FOR 1 Minute, rest for 2 Days", "rest for 1 min, rest for 2 d"},
      {"rest for 1 day, rest for 5 seconds, rest for 1 second",
       "rest for 1 d, rest for 5 s, "
       "rest for 1 s"},
      {"rest for 3 sec, rest for 4 secs, rest for 1 hr, rest for 1 Mins",
       "rest for 3 s, rest for 4 s, rest for 1 h, rest for 1 min"},
      {"Discharge at 1C for 1 hour (1 minute period)\nRest for 1 hour (10 second period)",
       "discharge at 1 C for 1 h\nrest for 1 h"},
      {"discharge at c/4 until empty (1 minute period)", "discharge at 0.25 C until empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wording);
    // The capacity of 2 Ah is needed by the one pair in A, where 0.5 A becomes 0.25 C. The pairs
    // given as rates do not depend on it.
    const auto got = expand(c.wording, {2});
    const auto expected = expand(c.native, {2});
    // A remark in brackets, such as "(1 minute period)", has to leave no segment behind, or the
    // counts would differ.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(numeric::sameValue(got[i].current, expected[i].current)) << i;
      EXPECT_TRUE(numeric::sameValue(got[i].end, expected[i].end)) << i;
      EXPECT_EQ(got[i].until, expected[i].until) << i;
    }
  }
}

TEST(ProtocolParse, NotesTheRemarksItPassesOver) {
  // Empty when nothing was passed over, so a caller can print the notes as they are.
  EXPECT_TRUE(formats::protocol::parse("rest for 1 h", {}).notes.empty());
  const formats::protocol::Protocol p = formats::protocol::parse(
      "rest for 1 h\nDischarge at 1C for 1 hour (1 minute period)\nrest for 1 s (1 s period)", {});
  // Two remarks give one note, which quotes the first with its line and counts the others. A long
  // protocol with a remark on each step thus does not bury its user in notes.
  ASSERT_EQ(p.notes.size(), 1u);
  EXPECT_EQ(p.notes[0],
            "'(1 minute period)' on line 2 and 1 more remarks not used: the run takes 1 s steps "
            "(--trace-every sets the trace's period)");
}

// Steps that need a voltage, a power or a resistance cannot run on a cell
// model that has none, and say so.
TEST(ProtocolParse, RefusesStepsThatNeedAVoltage) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"Hold at 4.2 V until 50 mA",
       "line 1, column 1, at 'Hold': a step that holds a voltage cannot run: this cell model has "
       "no voltage: end the step by time, empty or full"},
      {"Charge at C/3 until 4.2 V",
       "line 1, column 21, at '4.2': a step until a voltage cannot run: this cell model has no "
       "voltage: end the step by time, empty or full"},
      {"Discharge at 1C until 2.5V",
       "line 1, column 23, at '2.5': a step until a voltage cannot run: this cell model has no "
       "voltage: end the step by time, empty or full"},
      {"Charge at 1 C until 50 mA",
       "line 1, column 21, at '50': a step until a current cannot run: this cell model has no "
       "voltage: end the step by time, empty or full, and a current is only tapered by a "
       "voltage hold"},
      {"Discharge at 2 W for 1 hour",
       "line 1, column 16, at 'W': a step at a power cannot run: this cell model has no voltage, "
       "so no power; give the current in C, CA, mCA, A or mA"},
      {"Discharge at 5 Ohm for 1 hour",
       "line 1, column 16, at 'Ohm': a step into a resistance cannot run: this cell model has no "
       "voltage to drive it; give the current in C, CA, mCA, A or mA"},
      {"Charge at 4.2 V for 1 hour",
       "line 1, column 15, at 'V': a step at a voltage cannot run: this cell model has no "
       "voltage: end the step by time, empty or full"},
      {"Discharge at C/0 for 1 h", "line 1, column 14, at 'C/0': the rate C/N needs N above 0"},
      {"Discharge at C/x for 1 h", "line 1, column 14, at 'C/x': expected a rate C/N, e.g. C/5"},
      {"Rest for 1 fortnight",
       "line 1, column 12, at 'fortnight': expected a time unit: s, min, h or d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(refusal(c.text), c.message);
  }
}

TEST(ProtocolParse, AcceptsABomAndCrlf) {
  // The literal is split behind the byte order mark because a hexadecimal escape takes in all the
  // hex digits that follow, and the "d" of "discharge" is one.
  const auto segments = expand("\xEF\xBB\xBF" "discharge at 1 C for 1 h\r\nrest for 1 h\r\n");
  ASSERT_EQ(segments.size(), 2u);
  // 3600 + 3600 s. Both durations end in a carriage return, which must not stick to their unit.
  EXPECT_EQ(segments[1].end, 7200);
}

// A protocol and the profile that lists its steps give the run the same
// stimulus, step by step, to the bit.
TEST(ProtocolStimulus, EqualsTheEquivalentProfile) {
  // Ends of the steps: 3600 s, then 630 s of rest to 4230, 1000.25 s to 5230.25, 15 s to 5245.25,
  // and the second round to 6245.5 and 6260.5 s. These are the times of the log's rows below,
  // where a charge at 0.7 C reads -700 mCA. Quarters of a second are exact in binary, so neither
  // side rounds its boundaries.
  const std::string steps =
      "discharge at 500 mCA for 1 h at 25 °C\n"
      "rest for 10.5 min at 30 C\n"
      "repeat 2 { charge at 0.7 C for 1000.25 s at -10 °C, discharge at 0.1 C for 15 s at 0 C }\n";
  const std::string log =
      "time_s,current_mCA,temperature_C\n"
      "0,500,25\n3600,0,30\n4230,-700,-10\n5230.25,100,0\n5245.25,-700,-10\n"
      "6245.5,100,0\n6260.5,0,0\n";
  formats::protocol::Source fromSteps(formats::protocol::parse(steps, {}));
  const std::string text = log;
  std::istringstream in(text);
  const formats::profile::Summary summary = formats::profile::check(in, {});
  formats::profile::Source fromLog([&] { return std::make_unique<std::istringstream>(text); }, {},
                                   summary);

  model::schedule::Cursor a(fromSteps, false);
  model::schedule::Cursor b(fromLog, false);
  // Both cursors are stepped through the same times, and the asserts stop at the first step that
  // differs. The last step runs from 6260 to 6261 s and covers the end at 6260.5 s, so it is
  // compared too.
  for (long double t = 0; !a.endedAt(t); t += 1) {
    // The profile must not end before the protocol; that it does not end later is checked behind
    // the loop.
    ASSERT_FALSE(b.endedAt(t)) << t;
    std::array<long double, 10> times{};
    for (int i = 1; i <= 10; ++i) times[i - 1] = (Ext(t) + (Ext(i) * 1) / 10).value();
    const model::schedule::StepStimulus x = a.step(t, 1, t + 1, times);
    const model::schedule::StepStimulus y = b.step(t, 1, t + 1, times);
    ASSERT_TRUE(numeric::sameValue(x.charge, y.charge)) << t;
    ASSERT_EQ(x.temperature, y.temperature) << t;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(numeric::sameValue(x.current[i], y.current[i])) << t;
  }
  // The loop has left at 6261 s because the protocol ended, and the log has to have ended there as
  // well.
  EXPECT_TRUE(b.endedAt(6261));
}

// An until-step lasts to the end of the first step after which the cell
// meets its condition; the next step starts there, with its own duration.
TEST(ProtocolStimulus, AnUntilStepEndsWhereTheCellMeetsItsCondition) {
  formats::protocol::Source source(formats::protocol::parse(
      "charge at 1 C until full, discharge at 2 C for 1.5 s, discharge at 3 C until empty", {}));
  model::schedule::Cursor cursor(source, false);
  // Two samples a step, in the middle and at the end, which puts one exactly on the boundary at
  // 3.5 s that is tested below.
  const std::array<long double, 2> half = {0.5L, 1};
  auto stepFrom = [&](long double t) {
    const std::array<long double, 2> times = {t + half[0], t + half[1]};
    return cursor.step(t, 1, t + 1, times);
  };
  EXPECT_EQ(stepFrom(0).charge, -1);
  // The cell's state is reported with the time at which the step just taken ended. False means
  // that the protocol stays where it is, so the next step charges on at -1.
  EXPECT_FALSE(cursor.cellState(1, /*empty=*/false, /*full=*/false));
  EXPECT_EQ(stepFrom(1).charge, -1);
  EXPECT_FALSE(cursor.cellState(2, /*empty=*/true, /*full=*/false));  // not what it waits for
  // The same moment reported again, now with the state the step waits for. True says that it ended
  // here, and the 2 C step starts at 2 s with its whole 1.5 s ahead.
  EXPECT_TRUE(cursor.cellState(2, false, /*full=*/true));
  EXPECT_EQ(stepFrom(2).charge, 2);
  // 2 C from 2 s to 3.5 s, then 3 C.
  const model::schedule::StepStimulus crossing = stepFrom(3);
  // Half a second at each rate: 1 + 1.5 = 2.5. The step up to 3.5 s ends by time, in the middle of
  // a run step, and no cell state had to be reported for it.
  EXPECT_EQ(crossing.charge, 2 * 0.5L + 3 * 0.5L);
  // The sample lies exactly at 3.5 s, where the new step's current already holds.
  EXPECT_EQ(crossing.current[0], 3);
  // The until-empty step has no end yet, so its current also holds at times behind the last step
  // taken.
  EXPECT_EQ(cursor.valueAt(4.5L), 3);
  EXPECT_TRUE(cursor.cellState(5, /*empty=*/true, false));
  // It was the last step and the cursor does not repeat, so the whole protocol ends at the time at
  // which the cell was reported empty.
  EXPECT_TRUE(cursor.endedAt(5));
}

// Looped, a protocol starts again where its last step ended.
TEST(ProtocolStimulus, RepeatsFromWhereItEnded) {
  // One pass lasts 3 s, so new passes start at 3 s and 6 s, and the seven charges are two full
  // passes and the first second of a third.
  formats::protocol::Source source(
      formats::protocol::parse("discharge at 1 C for 2 s, charge at 1 C for 1 s", {}));
  model::schedule::Cursor cursor(source, true);
  std::vector<long double> charges;
  for (int t = 0; t < 7; ++t) {
    // A single sample, at the step's end. The cursor takes as many sample times as it is given.
    const std::array<long double, 1> end = {static_cast<long double>(t + 1)};
    charges.push_back(cursor.step(t, 1, t + 1, end).charge);
  }
  EXPECT_EQ(charges, (std::vector<long double>{1, 1, -1, 1, 1, -1, 1}));
}

// A count of steps beyond 64 bits is held at the largest 64-bit number and
// shown as the bound it then is; a count below it is shown as it is.
TEST(ProtocolFile, ASaturatedStepCountIsShownAsABound) {
  const testing_support::TempFolder folder("protocol-test");
  // Three levels give 10^27 steps, more than 64 bits can hold, so the count stays at
  // 9223372036854775807, and "at least" has to mark it as a bound. Two levels give 10^18, which is
  // below it and has to be printed without that mark.
  const std::string giant =
      "repeat 1000000000 { repeat 1000000000 { repeat 1000000000 { rest for 1 s } } }\n";
  const std::string tight = "repeat 1000000000 { repeat 1000000000 { rest for 1 s } }\n";
  // Writes the text to the same file name each time and loads it from there. The line shown names
  // the file without its folder, so it does not depend on where the temporary folder lies.
  const auto contents = [&](const std::string& text) {
    return formats::stimulus_file::Loaded::protocol(folder.file("p.txt", text).string(), {})
        .contents();
  };
  // Only the start is compared, 50 characters here and 42 below, exactly the lengths of the
  // expected texts. What follows the count in the line is left open.
  EXPECT_EQ(contents(giant).substr(0, 50), "protocol p.txt: at least 9223372036854775807 steps");
  EXPECT_EQ(contents(tight).substr(0, 42), "protocol p.txt: 1000000000000000000 steps,");
}

}  // namespace
