// Runs driven by a load profile or a protocol: the same run as with the
// built-in generators, bit for bit where the two describe the same load,
// plus what only a schedule does (boundaries inside a step, a temperature
// column, charging, an end before the cell is empty).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/formats/profile.h"
#include "core/formats/protocol.h"
#include "core/model/accuracy.h"
#include "core/model/engine.h"
#include "core/model/run.h"
#include "core/model/schedule_stimulus.h"
#include "core/model/stimulus.h"
#include "core/numeric/numeric.h"
#include "support/test_host.h"

namespace {

using numeric::Ext;
using numeric::toSingle;
using testing_support::TestHost;

class ScheduleRunTest : public ::testing::Test {
 protected:
  model::engine::Model model;

  // A profile's text as the run's stimulus, streamed from memory.
  std::unique_ptr<model::stimulus::Stimulus> profileStimulus(
      const std::string& log, bool repeat = false, const formats::profile::Options& options = {}) {
    auto text = std::make_shared<const std::string>(log);
    std::istringstream in(*text);
    const formats::profile::Summary summary = formats::profile::check(in, options);
    auto source = std::make_unique<formats::profile::Source>(
        [text] { return std::make_unique<std::istringstream>(*text); }, options, summary);
    return std::make_unique<model::stimulus::ScheduleStimulus>(std::move(source), repeat,
                                                               generators, model.state);
  }

  std::unique_ptr<model::stimulus::Stimulus> protocolStimulus(const std::string& steps,
                                                              bool repeat = false) {
    auto source = std::make_unique<formats::protocol::Source>(formats::protocol::parse(steps, {}));
    return std::make_unique<model::stimulus::ScheduleStimulus>(std::move(source), repeat,
                                                               generators, model.state);
  }

  model::run::RunEnd runWith(TestHost& host, model::stimulus::Stimulus* stimulus,
                             long double chargeEfficiency = 1) {
    return model::run::btnSimulClick(
        model, host, {model::stimulus::Evaluation::Fast, stimulus, chargeEfficiency});
  }

  model::stimulus::BuiltInGenerators generators{model.state};
};

// What a finished run shows and leaves, to compare two runs by.
struct Outcome {
  std::vector<std::string> listing;
  std::vector<std::string> ofsWrites;
  std::vector<std::string> messages;
  int graphPoints;
  long double simTime;
};

Outcome outcomeOf(const TestHost& host) {
  return {host.listing, host.ofsWrites, host.messages, host.graphPoints, host.model.state.simTime};
}

void expectSameRun(const Outcome& a, const Outcome& b) {
  EXPECT_EQ(a.listing, b.listing);
  EXPECT_EQ(a.ofsWrites, b.ofsWrites);
  EXPECT_EQ(a.messages, b.messages);
  EXPECT_EQ(a.graphPoints, b.graphPoints);
  EXPECT_TRUE(numeric::sameValue(a.simTime, b.simTime));
}

// A log holding X mCA throughout gives exactly the run with no sine and a
// load bias of X: the default settings, and a cold heavy load whose
// temperature swings below the efficiency law's reference.
TEST_F(ScheduleRunTest, AConstantProfileGivesTheConstantLoadRunBitForBit) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> texts;
  } cases[] = {
      {"default settings", {}},
      {"cold heavy load", {{"inpsLoadDCbias", "500"}, {"inpsTempDC", "-10"}, {"inpsTempMag", "5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost builtIn(model);
    for (const auto& [name, text] : c.texts) builtIn.texts[name] = text;
    model = model::engine::Model{};
    EXPECT_EQ(runWith(builtIn, nullptr), model::run::RunEnd::Empty);
    const Outcome expected = outcomeOf(builtIn);

    TestHost replay(model);
    for (const auto& [name, text] : c.texts) replay.texts[name] = text;
    const std::string bias = replay.texts["inpsLoadDCbias"];
    model = model::engine::Model{};
    generators = model::stimulus::BuiltInGenerators{model.state};
    auto profile = profileStimulus("time_s,current_mCA\n0," + bias + "\n1e12," + bias + "\n");
    EXPECT_EQ(runWith(replay, profile.get()), model::run::RunEnd::Empty);
    expectSameRun(outcomeOf(replay), expected);
  }
}

// A row boundary inside a step: the true cell books the two parts of the
// step's charge, and each of the gauge's sub-samples sees the value held at
// its own time: four before the boundary, five after it, and the last, at
// 101 s, none, since the log ends there.
TEST_F(ScheduleRunTest, ABoundaryInsideAStepIsSeenByChargeAndSubSamples) {
  TestHost host{model};
  host.adc = false;
  host.efficiency = false;
  auto profile = profileStimulus("time_s,current_CA\n0,0.25\n100.45,0.75\n101,0\n");
  EXPECT_EQ(runWith(host, profile.get()), model::run::RunEnd::ScheduleEnded);
  EXPECT_EQ(model.state.simTime, 101);
  EXPECT_TRUE(host.ofsWrites.empty());  // nothing learned from a cell that is not empty

  // The same sums formed independently: at 50 °C the efficiency law is the
  // rate term alone; the gauge measures the trickle current besides.
  Ext discharged = 0;
  float counted = 0;
  const long double trickle = (Ext((Ext(100) / 1000000).value()) * 1).value();
  auto book = [&](Ext q) { discharged = discharged + q / (Ext(1) - Ext(0.1L) * q); };
  auto count = [&](long double load, int n) {
    const long double current = (Ext(load) + trickle).value();
    for (int i = 0; i < n; ++i)
      counted = toSingle(Ext(((Ext(1) / 10) * current).value()) + counted);
  };
  for (int step = 0; step < 100; ++step) {
    book(Ext(0.25L) * 1);
    count(0.25L, 10);
  }
  book(Ext(0) + Ext(0.25L) * (Ext(100.45L) - 100) + Ext(0.75L) * (Ext(101) - 100.45L));
  count(0.25L, 4);
  count(0.75L, 5);
  count(0, 1);
  EXPECT_TRUE(numeric::sameValue(model.state.dischargedCharge, discharged.value()));
  EXPECT_EQ(model.state.ggDischarged, counted);
}

// A temperature column replaces the temperature generator: a log at a
// constant -10 °C gives the run of a generator without swing at -10 °C.
TEST_F(ScheduleRunTest, ATemperatureColumnReplacesTheGenerator) {
  TestHost builtIn{model};
  builtIn.texts["inpsLoadDCbias"] = "500";
  builtIn.texts["inpsTempMag"] = "0";
  builtIn.texts["inpsTempDC"] = "-10";
  runWith(builtIn, nullptr);
  const Outcome expected = outcomeOf(builtIn);

  model = model::engine::Model{};
  TestHost replay{model};  // the generator's defaults, 50 °C ± 10, are not used
  generators = model::stimulus::BuiltInGenerators{model.state};
  auto profile = profileStimulus("time_s,current_mCA,temperature_C\n0,500,-10\n1e12,0,0\n");
  runWith(replay, profile.get());
  expectSameRun(outcomeOf(replay), expected);
  EXPECT_EQ(model.state.temperature, -10);
}

// A protocol and the profile that lists its steps run identically.
TEST_F(ScheduleRunTest, AProtocolAndItsProfileRunIdentically) {
  TestHost fromSteps{model};
  auto steps = protocolStimulus(
      "discharge at 800 mCA for 1 h at 10 °C, rest for 30 min at 0 C\n"
      "charge at 0.5 C for 20 min at 20 °C, discharge at 1 C for 2 h at 30 C\n");
  EXPECT_EQ(runWith(fromSteps, steps.get()), model::run::RunEnd::Empty);
  const Outcome expected = outcomeOf(fromSteps);

  model = model::engine::Model{};
  generators = model::stimulus::BuiltInGenerators{model.state};
  TestHost fromLog{model};
  auto log = profileStimulus(
      "time_s,current_mCA,temperature_C\n0,800,10\n3600,0,0\n5400,-500,20\n6600,1000,30\n"
      "13800,0,0\n");
  EXPECT_EQ(runWith(fromLog, log.get()), model::run::RunEnd::Empty);
  expectSameRun(outcomeOf(fromLog), expected);
}

// Charging stores the charge times the efficiency, never beyond full; the
// gauge's estimate never exceeds full either.
TEST_F(ScheduleRunTest, ChargingStoresTheEfficiencysShareUpToFull) {
  TestHost host{model};
  host.efficiency = false;
  auto steps = protocolStimulus("discharge at 1 C for 10 min at 30 °C, charge at 1 C for 5 min");
  EXPECT_EQ(runWith(host, steps.get(), 0.5L), model::run::RunEnd::ScheduleEnded);
  Ext discharged = 0;
  for (int i = 0; i < 600; ++i) discharged = discharged + Ext(1) / (Ext(1) - Ext(0.1L));
  for (int i = 0; i < 300; ++i) discharged = discharged - Ext(1) * 0.5L;
  EXPECT_TRUE(numeric::sameValue(model.state.dischargedCharge, discharged.value()));

  // From nearly full, an hour's charge fills the cell and the rest is lost.
  model = model::engine::Model{};
  generators = model::stimulus::BuiltInGenerators{model.state};
  TestHost full{model};
  auto overcharge = protocolStimulus("discharge at 1 C for 1 min, charge at 1 C for 1 h");
  EXPECT_EQ(runWith(full, overcharge.get()), model::run::RunEnd::ScheduleEnded);
  EXPECT_LE(model::engine::storedCharge(model.state), model.state.fullCharge);
  EXPECT_GT(model::engine::storedCharge(model.state), model.state.fullCharge - 1);
  EXPECT_LE(model::engine::gaugeEstimate(model.state), model.state.fullCharge);
  EXPECT_EQ(model::engine::gaugeEstimate(model.state), model.state.fullCharge);  // reset to full
}

// Steps that wait for the cell: the empty cell ends a discharge and the
// procedure goes on; the full cell ends a charge.
TEST_F(ScheduleRunTest, StepsWaitForTheEmptyAndTheFullCell) {
  TestHost host{model};
  auto steps = protocolStimulus(
      "discharge at 2 C until empty, rest for 10 min, charge at 1 C until full, "
      "discharge at 1 C for 1 s");
  EXPECT_EQ(runWith(host, steps.get()), model::run::RunEnd::ScheduleEnded);
  // Empty after 1440 s (2 CA through the rate term of 0.8), then 10 min of
  // rest, then an hour to full and a little more for what self-discharge
  // and the trickle take meanwhile: the run ends one second later.
  EXPECT_GT(model.state.simTime, 1440 + 600 + 3600);
  EXPECT_LT(model.state.simTime, 1440 + 600 + 3600 + 60);
  EXPECT_GT(model::engine::storedCharge(model.state), model.state.fullCharge - 2);
}

// The fast paths a schedule allows (one current for a step inside one
// segment) give the bits of the full evaluation.
TEST_F(ScheduleRunTest, FastAndFullEvaluationAgree) {
  const std::string steps =
      "discharge at 700 mCA for 20 min at 5 \u00b0C, rest for 7.5 s, charge at 0.3 C for 10 min\n"
      "discharge at 1.3 C until empty at 40 \u00b0C\n";
  Outcome outcomes[2];
  for (const model::stimulus::Evaluation evaluation :
       {model::stimulus::Evaluation::Fast, model::stimulus::Evaluation::Full}) {
    model = model::engine::Model{};
    model::stimulus::BuiltInGenerators temperature(model.state, evaluation);
    model::stimulus::ScheduleStimulus schedule(
        std::make_unique<formats::protocol::Source>(formats::protocol::parse(steps, {})), false,
        temperature, model.state);
    TestHost host(model);
    model::run::btnSimulClick(model, host, {evaluation, &schedule, 1});
    outcomes[evaluation == model::stimulus::Evaluation::Fast ? 0 : 1] = outcomeOf(host);
  }
  expectSameRun(outcomes[0], outcomes[1]);
}

// What the trace and the accuracy figures are made of, to the bit: the state
// at every graph point (where the trace takes its rows) and what every
// block's end reports.
class RecordingHost : public TestHost {
 public:
  explicit RecordingHost(model::engine::Model& model) : TestHost(model) {
    onGraphPoint = [this] {
      const model::engine::State& s = this->model.state;
      char row[320];
      std::snprintf(row, sizeof row, "%La %La %La %La %La %La %a %a %d %d\n", s.simTime,
                    s.temperature, s.current, s.dischargedCharge, s.selfDischarge,
                    s.trickleCharge, static_cast<double>(s.ggAccum),
                    static_cast<double>(s.ggDischarged), s.adcPrev, s.adcSample);
      trace += row;
    };
  }
  void blockEnded(const model::run::BlockEnd& block) override {
    char row[160];
    std::snprintf(row, sizeof row, "block %a %d %d %La\n", static_cast<double>(block.counted),
                  block.adc, block.clipped, block.clipTimeS);
    trace += row;
  }
  std::string trace;
};

// A profile's rows as CSV text; times and values as written in a log.
std::string csv(const std::vector<std::vector<std::string>>& rows,
                const std::string& header = "time_s,current_mCA,temperature_C") {
  std::string text = header + "\n";
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) text += (i ? "," : "") + row[i];
    text += "\n";
  }
  return text;
}

// A 1 Hz log as a cycler writes it: a random walk of the current around
// `meanMCA`, a temperature that steps across the efficiency law's reference
// of 25 °C every `temperatureEvery` rows, and rows at whole seconds plus
// `phase` (so that each boundary falls on one sub-sample position).
std::string randomWalkLog(int rows, int meanMCA, std::string_view phase, int temperatureEvery,
                          unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::vector<std::string>> lines;
  long current = meanMCA * 1000L;  // µCA
  for (int i = 0; i < rows; ++i) {
    current += static_cast<long>(random() % 4001) - 2000 + (meanMCA * 1000L - current) / 64;
    const long magnitude = std::labs(current);
    const std::string mCA = (current < 0 ? "-" : "") + std::to_string(magnitude / 1000) + "." +
                            std::to_string(1000 + magnitude % 1000).substr(1);
    const int tenths = 250 + ((i / temperatureEvery) % 2 == 0 ? -3 : 3) * (1 + i % 2);
    lines.push_back({std::to_string(i) + (i == 0 ? "" : std::string(phase)), mCA,
                     std::to_string(tenths / 10) + "." + std::to_string(tenths % 10)});
  }
  return csv(lines);
}

// Logs whose rows end inside steps at every sub-sample position, several
// in one step, with charging and discharging and temperatures on both
// sides of the reference, looped or ending inside a step: the fast paths
// (a step's stretches of one current) against the plain evaluation of every
// sub-sample, with and without the converter and the efficiency
// correction.
struct ReplayCase {
  const char* name;
  std::string log;
  bool repeat;
};

const ReplayCase kReplayCases[] = {
    {"one_hertz_random_walk", randomWalkLog(2500, 900, "", 7, 1), false},
    {"one_hertz_random_walk_charging_and_discharging", randomWalkLog(2500, 0, "", 5, 2), false},
    {"boundaries_a_tenth_after_each_second", randomWalkLog(1500, 900, ".1", 3, 3), false},
    {"boundaries_at_the_fifth_sub_sample", randomWalkLog(1500, 900, ".5", 3, 4), false},
    {"boundaries_next_to_a_sub_sample", randomWalkLog(1500, 900, ".30000001", 4, 5), false},
    {"boundaries_at_the_ninth_sub_sample", randomWalkLog(1500, 900, ".9", 4, 6), false},
    {"boundaries_just_before_the_step_end", randomWalkLog(1500, 900, ".99999", 2, 7), false},
    {"several_boundaries_in_a_step",
     csv({{"0", "1200", "20"},  {"0.25", "-800", "30"}, {"0.5", "1200", "24.9"},
          {"0.75", "0", "25.1"}, {"1.05", "2000", "10"}, {"1.15", "2000", "40"},
          {"1.2", "-0", "10"},   {"2.95", "3000", "0"},  {"3.35", "-1500", "-5"},
          {"3.45", "1500", "50"}, {"3.55", "1500", "50"}, {"4", "700", "20"},
          {"2000", "0", "0"}}),
     false},
    {"looped_with_the_wrap_inside_a_step",
     csv({{"0", "2500", "10"}, {"3.3", "-1000", "30"}, {"5.65", "1800", "24"},
          {"7.35", "0", "0"}}),
     true},
    {"looped_at_a_tenth_per_row",
     csv({{"0", "1700", "15"}, {"0.1", "1900", "35"}, {"0.2", "-400", "25"}, {"0.3", "0", "0"}}),
     true},
    {"ending_inside_a_step",
     csv({{"0", "900", "20"}, {"10.5", "-900", "30"}, {"123.45", "0", "0"}}), false},
    {"full_scale_clipped_against_small_currents",
     csv({{"0", "1500", "20"}, {"0.35", "0.5", "20"}, {"0.8", "1500", "30"}, {"1.6", "-3000", "5"},
          {"2.05", "1500", "30"}, {"3", "1500", "30"}}),
     true},
    {"no_temperature_column",
     csv({{"0", "1000"}, {"0.45", "3000"}, {"1.55", "-200"}, {"2.3", "1000"}},
         "time_s,current_mCA"),
     true},
};

class ReplayRuns : public ScheduleRunTest,
                   public testing::WithParamInterface<std::tuple<ReplayCase, bool, bool>> {};

TEST_P(ReplayRuns, FastAndFullEvaluationAgree) {
  const auto& [c, adc, efficiency] = GetParam();
  std::string runs[2];
  Outcome outcomes[2];
  for (const model::stimulus::Evaluation evaluation :
       {model::stimulus::Evaluation::Fast, model::stimulus::Evaluation::Full}) {
    const int k = evaluation == model::stimulus::Evaluation::Fast ? 0 : 1;
    model = model::engine::Model{};
    model::stimulus::BuiltInGenerators temperature(model.state, evaluation);
    auto text = std::make_shared<const std::string>(c.log);
    std::istringstream in(*text);
    const formats::profile::Summary summary = formats::profile::check(in, {});
    model::stimulus::ScheduleStimulus schedule(
        std::make_unique<formats::profile::Source>(
            [text] { return std::make_unique<std::istringstream>(*text); },
            formats::profile::Options{}, summary),
        c.repeat, temperature, model.state);
    RecordingHost host(model);
    host.adc = adc;
    host.efficiency = efficiency;
    // Three hours at most, so that a looped log that charges as much as
    // it discharges still ends.
    host.pressStopAtPump(18);
    try {
      model::run::btnSimulClick(model, host, {evaluation, &schedule, 0.9L});
    } catch (const numeric::FloatingPointError& e) {
      host.messages.emplace_back(e.what());
    }
    outcomes[k] = outcomeOf(host);
    runs[k] = host.trace;
  }
  expectSameRun(outcomes[0], outcomes[1]);
  EXPECT_FALSE(outcomes[1].listing.empty());
  EXPECT_EQ(runs[0], runs[1]);
}

INSTANTIATE_TEST_SUITE_P(Replays, ReplayRuns,
                         testing::Combine(testing::ValuesIn(kReplayCases), testing::Bool(),
                                          testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_converter" : "") +
                                  (std::get<2>(info.param) ? "_efficiency" : "");
                         });

// A discharge where the efficiency law gives 0 or less would charge the
// cell without bound (or divide by zero at exactly 0): the run ends with an
// error at that step, before booking it, the same with and without the
// fast paths, whether the built-in generators, a profile or a protocol
// drive it.
TEST_F(ScheduleRunTest, ADischargeBeyondTheEfficiencyLawEndsTheRun) {
  using Settings = std::vector<std::pair<std::string, std::string>>;
  const Settings at25 = {{"inpsTempDC", "25"}, {"inpsTempMag", "0"}};
  const struct Case {
    const char* what;
    Settings texts;
    std::string profile;   // CSV, or empty
    std::string protocol;  // steps, or empty
    std::string message;
  } cases[] = {
      {"11 CA from the generators",
       {{"inpsLoadDCbias", "11000"}, at25[0], at25[1]},
       "",
       "",
       "the discharge efficiency is -0.1 at 11 CA and 25 °C: the cell model does not hold there"},
      {"10 CA from the generators",
       {{"inpsLoadDCbias", "10000"}, at25[0], at25[1]},
       "",
       "",
       "the discharge efficiency is 0 at 10 CA and 25 °C: the cell model does not hold there"},
      {"15 CA from a profile", at25, "time_s,current_CA\n0,15\n600,15\n", "",
       "the discharge efficiency is -0.5 at 15 CA and 25 °C: the cell model does not hold "
       "there"},
      {"1 C at -60 °C from a protocol",
       {},
       "",
       "discharge at 1 C for 2 h at -60 C",
       "the discharge efficiency is -0.467150625 at 1 CA and -60 °C: the cell model does not "
       "hold there"},
  };
  for (const Case& c : cases) {
    for (const model::stimulus::Evaluation evaluation :
         {model::stimulus::Evaluation::Fast, model::stimulus::Evaluation::Full}) {
      SCOPED_TRACE(std::string(c.what) +
                   (evaluation == model::stimulus::Evaluation::Fast ? ", fast" : ", full"));
      model = model::engine::Model{};
      generators = model::stimulus::BuiltInGenerators(model.state, evaluation);
      std::unique_ptr<model::stimulus::Stimulus> schedule;
      if (!c.profile.empty()) schedule = profileStimulus(c.profile);
      if (!c.protocol.empty()) schedule = protocolStimulus(c.protocol);
      TestHost host(model);
      for (const auto& [name, text] : c.texts) host.texts[name] = text;
      std::string message;
      try {
        model::run::btnSimulClick(model, host, {evaluation, schedule.get(), 1});
      } catch (const model::run::ModelRangeError& e) {
        message = e.what();
      }
      EXPECT_EQ(message, c.message);
      // Ended in its first step, nothing of it booked.
      EXPECT_EQ(model.state.simTime, 0);
      EXPECT_EQ(model.state.dischargedCharge, 0);
      EXPECT_EQ(host.statusCalls, 0);
    }
  }
}

// A cell that holds more than its full charge is outside the model and is
// warned of; a charge that fills the cell exactly is not.
TEST_F(ScheduleRunTest, AStoredChargeAboveFullIsWarned) {
  const auto warned = [](const TestHost& host) {
    for (const model::accuracy::Warning& w : host.tracker->warnings())
      if (w.kind == model::accuracy::WarningKind::StoredAboveFull) return true;
    return false;
  };
  TestHost charged(model);
  charged.tracker.emplace();
  auto protocol =
      protocolStimulus("discharge at 1 C for 30 min\ncharge at 1 C until full\nrest for 2 h\n");
  runWith(charged, protocol.get());
  EXPECT_EQ(charged.tracker->end(), model::run::RunEnd::ScheduleEnded);
  EXPECT_FALSE(warned(charged));

  // A trickle current that charges.
  model = model::engine::Model{};
  TestHost trickle(model);
  trickle.tracker.emplace();
  trickle.texts["inpsTrickleCurr"] = "-100000";
  trickle.pressStopAtPump(3);
  runWith(trickle, nullptr);
  EXPECT_GT(model::engine::storedCharge(model.state), model.state.fullCharge);
  EXPECT_TRUE(warned(trickle));
}

// A dense log looped every second reads far more rows in a block than the
// block's seconds: Stop, pressed in a pump within the block, ends the run
// at that step, with the block booked and listed once.
TEST_F(ScheduleRunTest, StopTakesEffectWithinABlockOfADenseLog) {
  std::string log = "time_s,current_CA\n";
  for (int i = 0; i <= 100000; ++i) log += std::to_string(i) + "e-5,0.5\n";
  auto dense = profileStimulus(log, /*repeat=*/true);
  TestHost host(model);
  host.pressStopAtPump(2);  // the first pump within the first block
  EXPECT_EQ(runWith(host, dense.get()), model::run::RunEnd::Stopped);
  EXPECT_EQ(host.pumps, 2);
  EXPECT_GT(model.state.simTime, 0);
  EXPECT_LT(model.state.simTime, 600);
  EXPECT_EQ(host.statusCalls, 1);
  EXPECT_EQ(host.graphPoints, 1);
}

// A log far denser still: a single simulated second spans a million rows.
// The host is asked for Stop within the step; a yes gives that step up (none
// of it booked) and ends the run, a no changes nothing.
TEST_F(ScheduleRunTest, StopTakesEffectWithinOneStepOfAnExtremelyDenseLog) {
  // Rows of 1 µs at 0.5 CA, without end.
  struct MicrosecondRows : model::schedule::SegmentSource {
    bool next(long double start, model::schedule::Segment& segment) override {
      segment = model::schedule::Segment{};
      segment.current = 0.5L;
      segment.until = model::schedule::SegmentEnd::AtTime;
      segment.end = start + 1e-6L;
      return true;
    }
    void rewind() override {}
  };
  struct StopWithinStepHost : TestHost {
    using TestHost::TestHost;
    bool stopWithinStep() override { return ++asked == yesAt; }
    int asked = 0;
    int yesAt = 0;
  };
  for (const int yesAt : {1, 0}) {
    SCOPED_TRACE(yesAt == 1 ? "Stop at the first question" : "never within a step");
    model = model::engine::Model{};
    model::stimulus::ScheduleStimulus rows(std::make_unique<MicrosecondRows>(), false, generators,
                                           model.state);
    StopWithinStepHost host(model);
    host.yesAt = yesAt;
    host.pressStopAtPump(2);  // the first pump within the block, after one step
    EXPECT_EQ(runWith(host, &rows), model::run::RunEnd::Stopped);
    if (yesAt == 1) {
      EXPECT_EQ(host.asked, 1);
      EXPECT_EQ(model.state.simTime, 0);
      EXPECT_EQ(model.state.dischargedCharge, 0);
    } else {
      EXPECT_GE(host.asked, 3);
      EXPECT_EQ(model.state.simTime, 1);
      EXPECT_GT(model.state.dischargedCharge, 0);
    }
    EXPECT_EQ(host.statusCalls, 1);
    EXPECT_EQ(host.graphPoints, 1);
  }
}

// Looped, a short log runs until the cell is empty.
TEST_F(ScheduleRunTest, ARepeatedProfileRunsUntilTheCellIsEmpty) {
  TestHost host{model};
  auto log = profileStimulus("time_s,current_CA\n0,1.5\n60,-0.5\n90,0\n", /*repeat=*/true);
  EXPECT_EQ(runWith(host, log.get()), model::run::RunEnd::Empty);
  // 60 s at 1.5 CA (105.9 CA·s through the rate term) and 30 s charging
  // 15 CA·s: empty after about 3565 s, some forty loops.
  EXPECT_GT(model.state.simTime, 3500);
  EXPECT_LT(model.state.simTime, 3700);
  EXPECT_EQ(host.ofsWrites.size(), 1u);
}

// The sign flip for loggers that count charging as positive.
TEST_F(ScheduleRunTest, ChargePositiveFlipsTheSign) {
  TestHost host{model};
  auto log = profileStimulus("time_s,current_CA\n0,-1\n600,0\n", false, {true, 0});
  runWith(host, log.get());
  EXPECT_GT(model.state.dischargedCharge, 600);  // discharged, through the efficiency law
}

}  // namespace
