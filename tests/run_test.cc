#include "core/model/run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/model/engine.h"
#include "core/numeric/numeric.h"
#include "core/text/numtext.h"
#include "support/test_host.h"

namespace {

using testing_support::TestHost;

using numeric::Ext;
using numeric::toSingle;

class RunTest : public ::testing::Test {
 protected:
  model::engine::Model model;

  // A load of 1 CA: the cell is empty after about 3240 s, in the sixth block.
  void useHeavyLoad() { host.texts["inpsLoadDCbias"] = "1000"; }

  // The same texts as a locale with a decimal comma shows them.
  void useDecimalComma() {
    host.separator = ",";
    for (auto& [name, text] : host.texts)
      for (char& c : text)
        if (c == '.') c = ',';
  }

  TestHost host{model};
};

TEST_F(RunTest, FirstBlockOfTheDefaultRun) {
  host.pressStopAtPump(1);
  host.clickSimulate();

  const model::engine::State& s = model.state;
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.graphInits, 1);
  EXPECT_EQ(host.pumps, 1);
  EXPECT_EQ(host.graphPoints, 60);
  EXPECT_EQ(host.statusCalls, 1);
  EXPECT_EQ(s.simTime, 600);
  // Both live check boxes are read after the block's pump, the only place
  // where they can change; the start-time settings only once, before it.
  EXPECT_EQ(host.adcReads, 1);
  EXPECT_EQ(host.efficiencyReads, 1);
  EXPECT_EQ(host.reads.size(),
            model::run::kRunSettings.size() + model::run::kGaugeHardwareSettings.size());

  ASSERT_EQ(host.listing.size(), 14u);
  EXPECT_EQ(host.listing[0], "Full charge =            3600C");
  EXPECT_EQ(host.listing[7], "Elapsed time:            0.166666666666667hr");

  // With the defaults the current is 1.1e-4 CA, which the converter reads as
  // code 0: the gauge counts no discharge, so its estimate is the full
  // charge less its self-discharge estimate.
  EXPECT_EQ(s.adcSample, 0);
  EXPECT_EQ(s.ggDischarged, 0.0f);
  EXPECT_GT(s.ggSelfDischarge, 0.0f);
  EXPECT_EQ(model::engine::gaugeEstimate(model.state), (Ext(3600) - s.ggSelfDischarge).value());
}

TEST_F(RunTest, ReadsTheSettingsInOrderWithTheLocalesSeparator) {
  host.separator = ",";
  host.texts = {
      {"inpsLoadPeriod", "250"}, {"inpsLoadMag", "0,5"},    {"inpsLoadDCbias", "2"},
      {"inpsTempFreq", "7"},     {"inpsTempMag", "3,5"},    {"inpsTempDC", " -5 "},
      {"inpsSchmittTh", "0,25"}, {"inpsTrickleCurr", "30"}, {"inpsOfs", "0,400000005960464"},
      {"inpsDays", "12"},        {"inpsRsense", "2"},       {"adcBits", "12"},
      {"adcOffset", "-1,5"},     {"adcGainPct", "0,25"}};
  host.checks = {{"inpsSchmitt", true}, {"chkRandomFreq", false}};
  host.pressStopAtPump(1);
  host.clickSimulate();
  ASSERT_TRUE(host.messages.empty()) << host.messages.front();

  std::vector<std::string> order;
  order.reserve(model::run::kRunSettings.size());
  for (const model::settings::Key key : model::run::kRunSettings)
    order.emplace_back(model::settings::row(key).name);
  for (const model::settings::Key key : model::run::kGaugeHardwareSettings)
    order.emplace_back(model::settings::row(key).name);
  EXPECT_EQ(host.reads, order);

  const model::engine::State& s = model.state;
  EXPECT_EQ(s.loadFreq, (Ext(1) / 250).value());
  EXPECT_EQ(s.loadMag, (Ext(0.5L) / 1000).value());
  EXPECT_EQ(s.loadDCbias, (Ext(2) / 1000).value());
  EXPECT_EQ(s.tempFreq, (Ext(1) / (Ext(7) * 60)).value());
  EXPECT_EQ(s.tempMag, 3.5L);
  EXPECT_EQ(s.tempDC, -5.0L);
  EXPECT_TRUE(s.schmitt);
  EXPECT_EQ(s.schmittTh, (Ext(0.25L) / 1000).value());
  EXPECT_EQ(s.trickleCurrent, (Ext(30) / 1000000).value());
  // The text a learned offset of the single nearest 0.4 leaves in the box
  // reads back to that single.
  EXPECT_EQ(s.ggOfs, 0.4f);
  EXPECT_EQ(s.graphDays, 12.0L);
  EXPECT_EQ(s.rSense, 2.0L);
  EXPECT_FALSE(s.randomTempFreq);
  EXPECT_EQ(s.adcBits, 12);
  EXPECT_EQ(s.adcOffset, -1.5L);
  EXPECT_EQ(s.adcGainPct, 0.25L);
}

// A bad setting abandons the run where it is read: the settings before it
// are stored, the later ones and the rest of the state keep their values,
// and the graph is not touched.
struct SettingErrorCase {
  std::size_t index;  // in the reading order
  const char* text;
  const char* message;
};

class SettingErrorTest : public RunTest, public ::testing::WithParamInterface<SettingErrorCase> {};

TEST_P(SettingErrorTest, AbandonsTheRunAtThatSetting) {
  const SettingErrorCase& c = GetParam();
  model::engine::State& s = model.state;
  constexpr long double kUntouched = 12345;
  long double* const targets[] = {
      &s.loadFreq,  &s.loadMag,        &s.loadDCbias, &s.tempFreq,  &s.tempMag, &s.tempDC, nullptr,
      &s.schmittTh, &s.trickleCurrent, nullptr,       &s.graphDays, &s.rSense,  nullptr};
  for (long double* t : targets)
    if (t) *t = kUntouched;
  s.ggOfs = 12345.0f;
  s.schmitt = true;          // the box says false
  s.randomTempFreq = false;  // the box says true
  s.simTime = 777;
  model.stopRequested = true;

  host.texts[std::string(model::settings::row(model::run::kRunSettings[c.index]).name)] = c.text;
  host.clickSimulate();

  EXPECT_EQ(host.messages, std::vector<std::string>{c.message});
  EXPECT_EQ(host.graphInits, 0);
  EXPECT_EQ(host.pumps, 0);
  EXPECT_EQ(s.simTime, 777);
  EXPECT_TRUE(model.stopRequested);
  for (std::size_t i = 0; i < model::run::kRunSettings.size(); ++i) {
    const bool stored = i < c.index;
    bool changed = false;
    if (targets[i])
      changed = *targets[i] != kUntouched;
    else if (model::run::kRunSettings[i] == model::settings::Key::inpsSchmitt)
      changed = !s.schmitt;
    else if (model::run::kRunSettings[i] == model::settings::Key::inpsOfs)
      changed = s.ggOfs != 12345.0f;
    else
      changed = s.randomTempFreq;
    EXPECT_EQ(changed, stored) << model::settings::row(model::run::kRunSettings[i]).name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachSetting, SettingErrorTest,
    ::testing::Values(SettingErrorCase{0, "x", "'x' is not a valid floating point value"},
                      SettingErrorCase{0, "0", "Floating point division by zero"},
                      SettingErrorCase{1, "", "'' is not a valid floating point value"},
                      SettingErrorCase{2, "1,5", "'1,5' is not a valid floating point value"},
                      SettingErrorCase{3, "-", "'-' is not a valid floating point value"},
                      SettingErrorCase{3, "0", "Floating point division by zero"},
                      SettingErrorCase{4, "1e", "'1e' is not a valid floating point value"},
                      SettingErrorCase{5, "abc", "'abc' is not a valid floating point value"},
                      SettingErrorCase{7, "x", "'x' is not a valid floating point value"},
                      SettingErrorCase{8, "x", "'x' is not a valid floating point value"},
                      SettingErrorCase{9, "x", "'x' is not a valid floating point value"},
                      SettingErrorCase{9, "1e39", "Floating point overflow"},
                      SettingErrorCase{10, "x", "'x' is not a valid floating point value"},
                      SettingErrorCase{11, "x", "'x' is not a valid floating point value"}));

// The converter over the first block of a run: the first sub-sample
// averages its code with the 0 the run starts from, every later one with the
// same code again. Currents are exact multiples of 1/1024 CA so that the
// product with 1024 is exact.
struct ConverterCase {
  const char* what;
  const char* loadDCbias;  // mCA
  const char* trickle;     // µCA, added to the load current
  std::int32_t code;
  std::int32_t firstMean;
  std::int32_t secondMean;
};

class ConverterTest : public RunTest, public ::testing::WithParamInterface<ConverterCase> {};

TEST_P(ConverterTest, ClipsAtFullScaleAndAveragesWithThePreviousCode) {
  const ConverterCase& c = GetParam();
  host.texts["inpsLoadDCbias"] = c.loadDCbias;
  host.texts["inpsTrickleCurr"] = c.trickle;
  host.efficiency = false;
  host.pressStopAtPump(1);
  host.clickSimulate();
  ASSERT_TRUE(host.messages.empty()) << host.messages.front();

  const auto stepCharge = [](std::int32_t mean) {
    return ((Ext(1) / 10) * (Ext(mean) / (Ext(1) * 1024))).value();
  };
  const model::engine::State& s = model.state;
  EXPECT_EQ(s.adcSample, c.code);
  EXPECT_EQ(s.adcPrev, c.code);
  EXPECT_EQ(s.ggStepCharge, stepCharge(c.secondMean));
  // The block's 6000 sub-samples, counted one by one in single precision.
  float accum = toSingle(Ext(stepCharge(c.firstMean)) + 0.0f);
  for (int i = 1; i < 6000; ++i) accum = toSingle(Ext(stepCharge(c.secondMean)) + accum);
  EXPECT_EQ(s.ggDischarged, toSingle(Ext(0.0f) + accum));
}

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

INSTANTIATE_TEST_SUITE_P(
    Codes, ConverterTest,
    ::testing::Values(
        ConverterCase{"product1500IsClippedTo1024", "1464.84375", "0", 1024, 512, 1024},
        ConverterCase{"negativeCodesPass", "0.9765625", "-1954101.5625", -2000, -1000, -2000},
        ConverterCase{"minus3WithZeroGivesMinus1", "0.9765625", "-3906.25", -3, -1, -3},
        ConverterCase{"plus3WithZeroGives1", "2.9296875", "0", 3, 1, 3},
        ConverterCase{"defaultCurrentReadsAsZero", "0.01", "100", 0, 0, 0},
        // Beyond the int32 range the code saturates instead of wrapping to
        // the other sign, and so does the sum of two saturated codes.
        // The huge current is the trickle's: the load's must stay where the
        // efficiency law holds.
        ConverterCase{"hugeCurrentSaturatesThenClips", "0.9765625", "3e15", 1024, 512, 1024},
        ConverterCase{"hugeChargingCurrentSaturates", "0.9765625", "-3e12", kInt32Min,
                      kInt32Min / 2, kInt32Min / 2}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(RunTest, LiveCheckBoxesActFromTheNextSubSample) {
  // Block 1 with the converter and the efficiency correction, block 2
  // without the converter, block 3 without either; the boxes are changed in
  // the pumps before blocks 2 and 3.
  std::vector<model::engine::State> afterBlock;
  host.onPump = [&] {
    if (host.pumps == 1) return;
    afterBlock.push_back(model.state);
    if (host.pumps == 2) host.adc = false;
    if (host.pumps == 3) {
      host.efficiency = false;
      model::run::btnSimStopClick(model);
    }
  };
  host.clickSimulate();
  ASSERT_EQ(afterBlock.size(), 2u);

  // The default current reads as code 0: nothing counted.
  EXPECT_EQ(afterBlock[0].ggDischarged, 0.0f);
  EXPECT_EQ(afterBlock[0].ggStepCharge, 0.0L);

  // Without the converter the gauge counts a tenth of the current, 1.1e-5
  // CA·s per sub-sample, divided by its single-precision efficiency.
  const model::engine::State& b2 = afterBlock[1];
  const Ext counted = (Ext(b2.dt) / 10) * b2.current;
  EXPECT_NEAR(static_cast<double>(counted.value()), 1.1e-5, 1e-18);
  EXPECT_EQ(b2.ggStepCharge,
            (counted / model::engine::ggEffTotal(model.state, toSingle(b2.temperature),
                                                 toSingle(counted * 10)))
                .value());
  EXPECT_NE(b2.ggStepCharge, counted.value());
  // 600 steps of 10 sub-samples summed in single: each addition to a sum
  // below 0.07 is off by at most half an ulp of 0.0625, 3.7e-9.
  EXPECT_NEAR(b2.ggDischarged, 6000 * 1.1e-5, 6000 * 3.8e-9);
  // The converter's previous code stays as its last use left it.
  EXPECT_EQ(b2.adcPrev, 0);

  const model::engine::State& s = model.state;
  EXPECT_EQ(s.simTime, 1800);
  EXPECT_EQ(s.ggStepCharge, ((Ext(s.dt) / 10) * s.current).value());
}

TEST_F(RunTest, StopEndsTheRunAfterTheBlockInProgress) {
  model.state.learnedOfs = 0.25f;
  host.pressStopAtPump(2);
  host.clickSimulate();

  const model::engine::State& s = model.state;
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.statusCalls, 2);
  EXPECT_EQ(host.graphPoints, 120);
  EXPECT_EQ(s.simTime, 1200);
  EXPECT_EQ(host.listing[7], "Elapsed time:            0.333333333333333hr");
  EXPECT_TRUE(host.ofsWrites.empty());
  EXPECT_EQ(host.texts["inpsOfs"], "0.401157");
  EXPECT_EQ(s.ggOfs, toSingle(0.401157L));
  EXPECT_EQ(s.learnedOfs, 0.25f);
}

// A step observer sees every simulated second, in order, with the step's
// discharge booked, and the run's results stay the same to the bit with it,
// whichever way the steps are evaluated.
TEST_F(RunTest, StepObserverSeesEverySecondAndChangesNothing) {
  struct Steps final : model::run::StepObserver {
    std::vector<long double> times;
    std::vector<long double> discharged;
    void stepEnded(const model::engine::State& s) override {
      times.push_back(s.simTime);
      discharged.push_back(s.dischargedCharge);
    }
  };
  for (const model::stimulus::Evaluation evaluation :
       {model::stimulus::Evaluation::Fast, model::stimulus::Evaluation::Full}) {
    SCOPED_TRACE(evaluation == model::stimulus::Evaluation::Fast ? "fast" : "full");
    model::engine::Model plainModel;
    TestHost plain(plainModel);
    plain.texts["inpsLoadDCbias"] = "1000";
    model::run::btnSimulClick(plainModel, plain, {evaluation});

    model::engine::Model observedModel;
    TestHost observed(observedModel);
    observed.texts["inpsLoadDCbias"] = "1000";
    Steps steps;
    model::run::RunOptions options{evaluation};
    options.stepObserver = &steps;
    model::run::btnSimulClick(observedModel, observed, options);

    EXPECT_EQ(observed.listing, plain.listing);
    EXPECT_EQ(observedModel.state.dischargedCharge, plainModel.state.dischargedCharge);
    EXPECT_EQ(observedModel.state.ggDischarged, plainModel.state.ggDischarged);
    EXPECT_EQ(observedModel.state.learnedOfs, plainModel.state.learnedOfs);
    ASSERT_EQ(steps.times.size(), static_cast<std::size_t>(observedModel.state.simTime));
    for (std::size_t i = 0; i < steps.times.size(); ++i) {
      ASSERT_EQ(steps.times[i], static_cast<long double>(i + 1)) << i;
      if (i > 0) {
        ASSERT_GT(steps.discharged[i], steps.discharged[i - 1]) << i;
      }
    }
    EXPECT_EQ(steps.discharged.back(), observedModel.state.dischargedCharge);
  }
}

TEST_F(RunTest, StopWinsOverAnEmptyCell) {
  useHeavyLoad();
  host.clickSimulate();
  const int blocks = host.pumps;
  ASSERT_EQ(host.ofsWrites.size(), 1u);

  model = model::engine::Model{};
  TestHost stopped{model};
  stopped.texts = host.texts;
  stopped.texts["inpsOfs"] = "0.401157";
  stopped.pressStopAtPump(blocks);
  stopped.clickSimulate();
  EXPECT_EQ(stopped.pumps, blocks);
  EXPECT_LE(model::engine::storedCharge(model.state), 0);
  EXPECT_TRUE(stopped.ofsWrites.empty());
  EXPECT_EQ(model.state.ggOfs, toSingle(0.401157L));
}

TEST_F(RunTest, StopBeforeTheRunDoesNotStopIt) {
  useHeavyLoad();
  model::run::btnSimStopClick(model);
  host.clickSimulate();
  EXPECT_FALSE(model.stopRequested);
  EXPECT_EQ(host.ofsWrites.size(), 1u);
}

TEST_F(RunTest, EmptyCellCompletesTheBlockAndLearnsTheOffset) {
  useHeavyLoad();
  useDecimalComma();
  struct Point {
    long double simTime, stored;
  };
  std::vector<Point> points;
  host.onGraphPoint = [&] {
    points.push_back({model.state.simTime, model::engine::storedCharge(model.state)});
  };
  host.clickSimulate();
  ASSERT_TRUE(host.messages.empty()) << host.messages.front();

  const model::engine::State& s = model.state;
  ASSERT_EQ(host.statusCalls, host.pumps);
  ASSERT_EQ(points.size(), 60u * host.pumps);
  EXPECT_LE(model::engine::storedCharge(model.state), 0);

  // Full groups of ten steps until the cell is empty; from then on each
  // group of the block does one step, and each step still books its load
  // charge, so the stored charge keeps falling.
  std::size_t empty = 0;
  while (points[empty].stored > 0) ++empty;
  const std::size_t lastBlock = std::size_t{60} * static_cast<std::size_t>(host.pumps - 1);
  ASSERT_GE(empty, lastBlock);
  for (std::size_t i = lastBlock + 1; i < empty; ++i)
    EXPECT_EQ(points[i].simTime - points[i - 1].simTime, 10) << i;
  for (std::size_t i = empty + 1; i < points.size(); ++i) {
    EXPECT_EQ(points[i].simTime - points[i - 1].simTime, 1) << i;
    EXPECT_LT(points[i].stored, points[i - 1].stored) << i;
  }
  EXPECT_EQ(s.simTime, points.back().simTime);

  // The offset for which the learn buffer would have covered the charge the
  // gauge did not count, rounded to single at both stages.
  const float ratio = toSingle((Ext(s.fullCharge) - s.ggDischarged) / s.learnBuffer);
  EXPECT_EQ(s.learnedOfs, toSingle((Ext(ratio) - 1) / ratio));
  EXPECT_EQ(s.ggOfs, s.learnedOfs);
  ASSERT_EQ(host.ofsWrites.size(), 1u);
  EXPECT_EQ(host.ofsWrites[0], text::numtext::numberText(s.learnedOfs, ","));

  // The next run reads the box's text back to the same single.
  const float learned = s.learnedOfs;
  model.state.ggOfs = 0;
  host.pumps = 0;
  host.pressStopAtPump(1);
  host.clickSimulate();
  EXPECT_EQ(model.state.ggOfs, learned);
}

// A negative step charge shows "internal error" and ends the run inside the
// step: no graph point for the unfinished group, no accounting and no
// listing for the unfinished block, and nothing learned.
struct InternalErrorCase {
  const char* what;
  const char* period;      // s
  const char* loadMag;     // mCA
  const char* loadDCbias;  // mCA
  int blocksDone;
};

class InternalErrorTest : public RunTest,
                          public ::testing::WithParamInterface<InternalErrorCase> {};

TEST_P(InternalErrorTest, EndsTheRunInTheStep) {
  const InternalErrorCase& c = GetParam();
  host.texts["inpsLoadPeriod"] = c.period;
  host.texts["inpsLoadMag"] = c.loadMag;
  host.texts["inpsLoadDCbias"] = c.loadDCbias;
  host.clickSimulate();

  const model::engine::State& s = model.state;
  EXPECT_EQ(host.messages, std::vector<std::string>{"internal error"});
  EXPECT_EQ(host.statusCalls, c.blocksDone);
  EXPECT_EQ(host.pumps, c.blocksDone + 1);
  // Every finished step advanced the time; the failing step did not.
  EXPECT_EQ(host.adcReads, host.pumps);
  EXPECT_EQ(host.graphPoints, static_cast<int>(s.simTime / 10));
  EXPECT_TRUE(host.ofsWrites.empty());
  if (c.blocksDone == 0) {
    EXPECT_EQ(s.dischargedCharge, 0);
    EXPECT_TRUE(host.listing.empty());
  } else {
    EXPECT_EQ(s.selfDischarge, host.atLastStatus.selfDischarge);
    EXPECT_EQ(s.trickleCharge, host.atLastStatus.trickleCharge);
    EXPECT_EQ(s.ggDischarged, host.atLastStatus.ggDischarged);
    EXPECT_EQ(s.learnBuffer, host.atLastStatus.learnBuffer);
  }
}

INSTANTIATE_TEST_SUITE_P(NegativeStepCharge, InternalErrorTest,
                         ::testing::Values(
                             // A pure sine's charge, the cosine difference, falls at once.
                             InternalErrorCase{"firstStep", "100", "1", "0", 0},
                             // A slow sine with a small bias: the charge turns negative near
                             // t = 809 s, in the second block.
                             InternalErrorCase{"secondBlock", "4000", "1", "0.0015", 1}),
                         [](const auto& info) { return std::string(info.param.what); });

// A second click from inside the pump runs to its own end on the shared
// state; the first run then completes its block on what it left.
TEST_F(RunTest, NestedRunToAnEmptyCell) {
  useHeavyLoad();
  long double nestedEnd = 0;
  int pointsAfterNested = 0;
  int statusAfterNested = 0;
  host.onPump = [&] {
    if (host.depth == 1 && host.pumps == 2) {
      host.clickSimulate();
      nestedEnd = model.state.simTime;
      pointsAfterNested = host.graphPoints;
      statusAfterNested = host.statusCalls;
    }
  };
  host.clickSimulate();
  ASSERT_TRUE(host.messages.empty()) << host.messages.front();

  EXPECT_EQ(host.graphInits, 2);
  ASSERT_EQ(host.ofsWrites.size(), 2u);
  // The cell was already empty: each of the block's 60 groups did one step.
  EXPECT_EQ(model.state.simTime, nestedEnd + 60);
  EXPECT_EQ(host.graphPoints, pointsAfterNested + 60);
  EXPECT_EQ(host.statusCalls, statusAfterNested + 1);
  // The first run learned again, from the state as it then stood.
  EXPECT_EQ(host.ofsWrites[1], text::numtext::numberText(model.state.learnedOfs));
  EXPECT_EQ(model.state.ggOfs, model.state.learnedOfs);
}

TEST_F(RunTest, StopOfANestedRunAlsoEndsTheFirst) {
  host.onPump = [&] {
    if (host.depth == 1 && host.pumps == 2) host.clickSimulate();
    if (host.depth == 2) model::run::btnSimStopClick(model);
  };
  host.clickSimulate();

  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(host.pumps, 3);
  EXPECT_EQ(host.statusCalls, 3);
  // The nested run reset the time and did one block; the first run did one
  // more on top of it.
  EXPECT_EQ(model.state.simTime, 1200);
  EXPECT_TRUE(host.ofsWrites.empty());
}

TEST_F(RunTest, NestedRunWithABadSettingLeavesTheFirstRunGoing) {
  host.onPump = [&] {
    if (host.pumps == 2) {
      host.texts["inpsLoadDCbias"] = "0.02";
      host.texts["inpsTempMag"] = "abc";
      host.clickSimulate();
    }
    if (host.pumps == 3) model::run::btnSimStopClick(model);
  };
  host.clickSimulate();

  EXPECT_EQ(host.messages, std::vector<std::string>{"'abc' is not a valid floating point value"});
  EXPECT_EQ(host.graphInits, 1);
  // The settings read before the bad one are in use; the state was not reset.
  EXPECT_EQ(model.state.loadDCbias, (Ext(text::numtext::textToNumber("0.02")) / 1000).value());
  EXPECT_EQ(model.state.tempMag, 10);
  EXPECT_EQ(model.state.simTime, 1800);
  EXPECT_EQ(host.statusCalls, 3);
}

}  // namespace

namespace {

// Every figure a run leaves in the state, to the bit, with the messages and
// the offset texts the host saw.
std::string stateBits(const TestHost& host) {
  const model::engine::State& s = host.model.state;
  std::string out;
  const auto add = [&out](const void* p, std::size_t n) {
    out.append(static_cast<const char*>(p), n);
    out += '|';
  };
  for (const long double* v :
       {&s.dt, &s.simTime, &s.temperature, &s.current, &s.fullCharge, &s.dischargedCharge,
        &s.selfDischarge, &s.trickleCharge, &s.ggStepCharge})
    add(v, 10);
  for (const float* v :
       {&s.ggAccum, &s.ggDischarged, &s.ggSelfDischarge, &s.learnBuffer, &s.ggOfs, &s.learnedOfs})
    add(v, sizeof *v);
  for (const std::int32_t* v : {&s.adcSample, &s.adcPrev}) add(v, sizeof *v);
  add(&s.randSeed, sizeof s.randSeed);
  for (const std::string& m : host.messages) out += m + ';';
  for (const std::string& t : host.ofsWrites) out += t + ';';
  return out;
}

// A first run that leaves every figure of the cell and the gauge far from
// its start value, and the converter's last codes in place.
struct FirstRunCase {
  const char* what;
  std::map<std::string, std::string> texts;
};

// The run after it: a load of 100 mCA to the empty cell, with or without
// the converter.
using AfterRunParam = std::tuple<FirstRunCase, bool>;

class SecondRunTest : public RunTest, public ::testing::WithParamInterface<AfterRunParam> {};

TEST_P(SecondRunTest, EqualsAFreshRun) {
  const auto& [first, adc] = GetParam();
  const auto secondRun = [this, adc = adc](std::uint32_t seed) {
    model.state.randSeed = seed;  // the random draws go on across runs
    TestHost second(model);
    second.texts["inpsLoadDCbias"] = "100";
    second.adc = adc;
    second.clickSimulate();
    return stateBits(second);
  };

  for (const auto& [name, text] : first.texts) host.texts[name] = text;
  host.clickSimulate();
  const std::uint32_t seed = model.state.randSeed;
  EXPECT_GT(model.state.simTime, 600);
  const std::string afterFirst = secondRun(seed);

  model = model::engine::Model{};
  EXPECT_EQ(afterFirst, secondRun(seed));
}

const FirstRunCase kFirstRuns[] = {
    // 3 CA through the converter, clipped at full scale, to the empty cell.
    {"heavyLoadToTheEmptyCell", {{"inpsLoadDCbias", "3000"}}},
    // A slow sine whose step charge turns negative in the second block: the
    // run ends in the middle of a block, with charge left in the accumulator.
    {"internalErrorInTheSecondBlock",
     {{"inpsLoadPeriod", "4000"}, {"inpsLoadMag", "1"}, {"inpsLoadDCbias", "0.0015"}}},
};

INSTANTIATE_TEST_SUITE_P(Resets, SecondRunTest,
                         ::testing::Combine(::testing::ValuesIn(kFirstRuns), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).what) +
                                  (std::get<1>(info.param) ? "_converter" : "_noConverter");
                         });

// A step charge of zero, of either sign, is no discharge and no error.
TEST_F(RunTest, AZeroStepChargeIsAccepted) {
  for (const char* bias : {"0", "-0"}) {
    SCOPED_TRACE(bias);
    model = model::engine::Model{};
    TestHost zero(model);
    zero.texts["inpsLoadDCbias"] = bias;
    zero.pressStopAtPump(2);
    zero.clickSimulate();
    EXPECT_TRUE(zero.messages.empty());
    EXPECT_EQ(model.state.simTime, 1200);
    EXPECT_EQ(model.state.dischargedCharge, 0);
  }
}

// Without the rate term of the efficiency law and above its reference
// temperature a step discharges exactly its load charge, so a load of
// 3600/n CA empties the cell to exactly zero after n steps: a stored charge
// of exactly zero is empty.
TEST_F(RunTest, AStoredChargeOfExactlyZeroIsEmptyWithinAGroup) {
  model.state.effRateK = 0;
  host.texts["inpsLoadDCbias"] = "720000";  // 720 CA: empty after the fifth step
  host.texts["inpsTrickleCurr"] = "0";
  host.clickSimulate();
  // Five steps in the first group, then one in each of the other 59.
  EXPECT_EQ(model.state.simTime, 64);
  EXPECT_EQ(host.statusCalls, 1);
}

TEST_F(RunTest, AStoredChargeOfExactlyZeroIsEmptyAtTheBlocksEnd) {
  model.state.effRateK = 0;
  // A time constant so short that every self-discharge rate underflows to
  // an exact 0: the stored charge at the block's end is the load's alone.
  model.state.sdKb = 1e-10L;
  host.texts["inpsLoadDCbias"] = "6000";  // 6 CA: 3600 CA·s in 600 steps
  host.texts["inpsTrickleCurr"] = "0";
  host.clickSimulate();
  EXPECT_EQ(model::engine::storedCharge(model.state), 0);
  EXPECT_EQ(host.pumps, 1);
  EXPECT_EQ(host.statusCalls, 1);
}

}  // namespace

// The gauge's converter with other hardware: the code of a steady current
// by the model code = trunc(I·Rsense·2^bits·(1 + gain/100) + offset),
// clipped at 2^bits, and the charge counted from it with the nominal
// 2^bits. Without a trickle the current is the load's DC bias.
struct HardwareCase {
  const char* name;
  const char* bias;  // mCA
  const char* bits;
  const char* offset;
  const char* gainPct;
  std::int32_t code;
};

class HardwareConverterTest : public RunTest, public ::testing::WithParamInterface<HardwareCase> {};

TEST_P(HardwareConverterTest, CodeOfASteadyCurrent) {
  const HardwareCase& c = GetParam();
  host.texts["inpsTrickleCurr"] = "0";
  host.texts["inpsLoadDCbias"] = c.bias;
  host.texts["adcBits"] = c.bits;
  host.texts["adcOffset"] = c.offset;
  host.texts["adcGainPct"] = c.gainPct;
  host.efficiency = false;
  std::int32_t code = 0;
  host.onGraphPoint = [&] {
    code = model.state.adcSample;
    model::run::btnSimStopClick(model);
  };
  host.pressStopAtPump(1);
  host.clickSimulate();
  ASSERT_TRUE(host.messages.empty()) << host.messages.front();
  EXPECT_EQ(code, c.code);
  // The last two codes were equal, so the last sub-sample counted one code.
  const long double fullScale = std::ldexp(1.0L, std::stoi(c.bits));
  const long double perCode = (Ext(c.code) / (Ext(1) * fullScale)).value();
  EXPECT_EQ(model.state.ggStepCharge, ((Ext(1) / 10) * perCode).value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HardwareConverterTest,
    ::testing::Values(
        // 0.1 CA · 256 = 25.6
        HardwareCase{"eightBits", "100", "8", "0", "0", 25},
        // 25.6 · 1.1 = 28.16
        HardwareCase{"gain", "100", "8", "0", "10", 28},
        // 28.16 + 2.5 = 30.66
        HardwareCase{"gainAndOffset", "100", "8", "2.5", "10", 30},
        // 25.6 − 26 = −0.4: truncated toward zero
        HardwareCase{"offsetBelowZero", "100", "8", "-26", "0", 0},
        // 25.6 − 27 = −1.4: no lower limit
        HardwareCase{"negativeCode", "100", "8", "-27", "0", -1},
        // 1.5 CA · 16 = 24, clipped at 16
        HardwareCase{"clipped", "1500", "4", "0", "0", 16},
        // 0.001 CA · 2^24 = 16777.216
        HardwareCase{"twentyFourBits", "1", "24", "0", "0", 16777},
        // 0.5 CA · 2 = 1, at full scale 2: not clipped
        HardwareCase{"oneBit", "500", "1", "0", "0", 1},
        // the 10-bit default: 0.1 · 1024 = 102.4
        HardwareCase{"tenBits", "100", "10", "0", "0", 102}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunTest, ConverterResolutionOutsideOneToTwentyFourIsRefused) {
  for (const char* text : {"0", "25", "10.5", "-1"}) {
    host.messages.clear();
    host.texts["adcBits"] = text;
    host.clickSimulate();
    ASSERT_EQ(host.messages.size(), 1u) << text;
    EXPECT_EQ(host.messages[0],
              std::string("adcBits takes a whole number of bits from 1 to 24, not '") + text + "'");
    EXPECT_EQ(host.graphInits, 0);
  }
}

// Hardware other than the default leaves the fast paths that assume the
// 10-bit converter; the memos that remain give the same bits as the full
// evaluation, for a sine load through the converter.
TEST_F(RunTest, OtherConverterFastAndFullRunsAgree) {
  host.texts["inpsLoadMag"] = "5";
  host.texts["inpsLoadDCbias"] = "3";
  host.texts["inpsLoadPeriod"] = "600";
  host.texts["adcBits"] = "12";
  host.texts["adcOffset"] = "0.5";
  host.texts["adcGainPct"] = "-1.5";
  host.pressStopAtPump(40);
  host.clickSimulate();
  const std::vector<std::string> fast = host.listing;

  model = model::engine::Model{};
  TestHost full{model};
  full.texts = host.texts;
  full.texts["inpsOfs"] = "0.401157";
  full.pressStopAtPump(40);
  ++full.depth;
  try {
    model::run::btnSimulClick(model, full, {model::stimulus::Evaluation::Full});
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_EQ(full.listing, fast);
}
