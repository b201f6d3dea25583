#include "core/protocol.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/numeric.h"
#include "core/profile.h"
#include "core/schedule.h"
#include "core/stimulus_file.h"
#include "support/temp_folder.h"

namespace {

using numeric::Ext;
using protocol::ProtocolError;
using schedule::Segment;
using schedule::SegmentEnd;

std::vector<Segment> expand(const std::string& text, const protocol::Options& options = {}) {
  protocol::Source source(protocol::parse(text, options));
  std::vector<Segment> segments;
  long double start = 0;
  Segment s;
  while (source.next(start, s)) {
    segments.push_back(s);
    start = s.until == SegmentEnd::AtTime ? s.end : start + 1;
  }
  return segments;
}

std::string refusal(const std::string& text, const protocol::Options& options = {}) {
  try {
    protocol::parse(text, options);
  } catch (const ProtocolError& e) {
    return e.what();
  }
  return "accepted";
}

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
  EXPECT_EQ(segments[0].current, 0.5L);
  EXPECT_EQ(segments[0].end, 7200);
  EXPECT_FALSE(segments[0].hasTemperature);
  EXPECT_EQ(segments[1].current, -(Ext(200) / 1000).value());
  EXPECT_EQ(segments[1].end, 7200 + 2700);
  EXPECT_EQ(segments[2].current, 0);
  EXPECT_EQ(segments[2].end, 9930);
  EXPECT_TRUE(segments[2].hasTemperature);
  EXPECT_EQ(segments[2].temperature, 10);
  EXPECT_EQ(segments[3].current, 1);
  EXPECT_EQ(segments[3].end, 9930 + 1.5L * 86400);
  EXPECT_EQ(segments[3].temperature, -5);
  EXPECT_EQ(segments[4].current, -(Ext(0.3L) / 1.2L).value());
  EXPECT_EQ(segments[4].until, SegmentEnd::UntilFull);
  EXPECT_EQ(segments[5].current, ((Ext(600) / 1000) / 1.2L).value());
  EXPECT_EQ(segments[5].until, SegmentEnd::UntilEmpty);
  EXPECT_EQ(segments[5].temperature, 40);
}

TEST(ProtocolParse, RepeatsBlocksNested) {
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
  const protocol::Protocol p = protocol::parse("repeat 1000000000 { repeat 1000000000 {rest for 1 s}}", {});
  EXPECT_EQ(p.expandedSteps, 1'000'000'000'000'000'000);
  EXPECT_EQ(p.duration, 1e18L);
  EXPECT_TRUE(p.fixedDuration);
  EXPECT_FALSE(protocol::parse("charge at 1 C until full", {}).fixedDuration);
}

std::string nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "repeat 2 {\n";
  return s;
}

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
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(refusal(c.text), c.message);
  }
}

TEST(ProtocolParse, AcceptsABomAndCrlf) {
  const auto segments = expand("\xEF\xBB\xBF" "discharge at 1 C for 1 h\r\nrest for 1 h\r\n");
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[1].end, 7200);
}

// A protocol and the profile that lists its steps give the run the same
// stimulus, step by step, to the bit.
TEST(ProtocolStimulus, EqualsTheEquivalentProfile) {
  const std::string steps =
      "discharge at 500 mCA for 1 h at 25 °C\n"
      "rest for 10.5 min at 30 C\n"
      "repeat 2 { charge at 0.7 C for 1000.25 s at -10 °C, discharge at 0.1 C for 15 s at 0 C }\n";
  const std::string log =
      "time_s,current_mCA,temperature_C\n"
      "0,500,25\n3600,0,30\n4230,-700,-10\n5230.25,100,0\n5245.25,-700,-10\n"
      "6245.5,100,0\n6260.5,0,0\n";
  protocol::Source fromSteps(protocol::parse(steps, {}));
  const std::string text = log;
  std::istringstream in(text);
  const profile::Summary summary = profile::check(in, {});
  profile::Source fromLog([&] { return std::make_unique<std::istringstream>(text); }, {}, summary);

  schedule::Cursor a(fromSteps, false);
  schedule::Cursor b(fromLog, false);
  for (long double t = 0; !a.endedAt(t); t += 1) {
    ASSERT_FALSE(b.endedAt(t)) << t;
    std::array<long double, 10> times{};
    for (int i = 1; i <= 10; ++i) times[i - 1] = (Ext(t) + (Ext(i) * 1) / 10).value();
    const schedule::StepStimulus x = a.step(t, 1, t + 1, times);
    const schedule::StepStimulus y = b.step(t, 1, t + 1, times);
    ASSERT_TRUE(numeric::sameValue(x.charge, y.charge)) << t;
    ASSERT_EQ(x.temperature, y.temperature) << t;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(numeric::sameValue(x.current[i], y.current[i])) << t;
  }
  EXPECT_TRUE(b.endedAt(6261));
}

// An until-step lasts to the end of the first step after which the cell
// meets its condition; the next step starts there, with its own duration.
TEST(ProtocolStimulus, AnUntilStepEndsWhereTheCellMeetsItsCondition) {
  protocol::Source source(protocol::parse(
      "charge at 1 C until full, discharge at 2 C for 1.5 s, discharge at 3 C until empty", {}));
  schedule::Cursor cursor(source, false);
  const std::array<long double, 2> half = {0.5L, 1};
  auto stepFrom = [&](long double t) {
    const std::array<long double, 2> times = {t + half[0], t + half[1]};
    return cursor.step(t, 1, t + 1, times);
  };
  EXPECT_EQ(stepFrom(0).charge, -1);
  EXPECT_FALSE(cursor.cellState(1, /*empty=*/false, /*full=*/false));
  EXPECT_EQ(stepFrom(1).charge, -1);
  EXPECT_FALSE(cursor.cellState(2, /*empty=*/true, /*full=*/false));  // not what it waits for
  EXPECT_TRUE(cursor.cellState(2, false, /*full=*/true));
  EXPECT_EQ(stepFrom(2).charge, 2);
  // 2 C from 2 s to 3.5 s, then 3 C.
  const schedule::StepStimulus crossing = stepFrom(3);
  EXPECT_EQ(crossing.charge, 2 * 0.5L + 3 * 0.5L);
  EXPECT_EQ(crossing.current[0], 3);
  EXPECT_EQ(cursor.valueAt(4.5L), 3);
  EXPECT_TRUE(cursor.cellState(5, /*empty=*/true, false));
  EXPECT_TRUE(cursor.endedAt(5));
}

// Looped, a protocol starts again where its last step ended.
TEST(ProtocolStimulus, RepeatsFromWhereItEnded) {
  protocol::Source source(protocol::parse("discharge at 1 C for 2 s, charge at 1 C for 1 s", {}));
  schedule::Cursor cursor(source, true);
  std::vector<long double> charges;
  for (int t = 0; t < 7; ++t) {
    const std::array<long double, 1> end = {static_cast<long double>(t + 1)};
    charges.push_back(cursor.step(t, 1, t + 1, end).charge);
  }
  EXPECT_EQ(charges, (std::vector<long double>{1, 1, -1, 1, 1, -1, 1}));
}

// A count of steps beyond 64 bits is held at the largest 64-bit number and
// shown as the bound it then is; a count below it is shown as it is.
TEST(ProtocolFile, ASaturatedStepCountIsShownAsABound) {
  const testing_support::TempFolder folder("protocol-test");
  const std::string giant =
      "repeat 1000000000 { repeat 1000000000 { repeat 1000000000 { rest for 1 s } } }\n";
  const std::string tight = "repeat 1000000000 { repeat 1000000000 { rest for 1 s } }\n";
  const auto contents = [&](const std::string& text) {
    return stimulus_file::Loaded::protocol(folder.file("p.txt", text).string(), {}).contents();
  };
  EXPECT_EQ(contents(giant).substr(0, 50), "protocol p.txt: at least 9223372036854775807 steps");
  EXPECT_EQ(contents(tight).substr(0, 42), "protocol p.txt: 1000000000000000000 steps,");
}

}  // namespace
