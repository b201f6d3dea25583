// A gauge beside the built-in one: it is told every sub-sample and every
// block end, with the current the plain evaluation measures, whichever fast
// path the built-in gauge takes; attaching it changes nothing of the run.
#include "core/model/gauge.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/formats/profile.h"
#include "core/formats/protocol.h"
#include "core/model/builtin_gauge.h"
#include "core/model/model.h"
#include "core/model/run.h"
#include "core/model/schedule_stimulus.h"
#include "core/model/stimulus.h"
#include "core/numeric/numeric.h"
#include "support/row_name.h"
#include "support/test_host.h"

namespace {

using numeric::Ext;
using numeric::toSingle;
using testing_support::TestHost;

// The built-in gauge's counting without the converter and the efficiency
// correction, as a firmware team would write it against the seam: each
// sub-sample's charge (dt/10)·current in extended, added in single, booked
// at every block end.
class CountingGauge final : public model::run::Gauge {
 public:
  void runStarted(const model::engine::State&) override {
    accumulator_ = 0;
    discharged_ = 0;
    bookedAtBlockEnds.clear();
    expectedAtBlockEnds.clear();
  }
  void subSample(const model::run::GaugeSample& sample) override {
    const long double charge = ((Ext(sample.dt) / 10) * sample.current).value();
    accumulator_ = toSingle(Ext(charge) + accumulator_);
    ++subSamples;
    if (sample.index != nextIndex_) ++outOfOrder;
    nextIndex_ = sample.index % 10 + 1;
    currents.push_back(sample.current);
  }
  void blockEnded(const model::engine::State& state, const model::run::BlockEnd&) override {
    discharged_ = toSingle(Ext(discharged_) + accumulator_);
    accumulator_ = 0;
    bookedAtBlockEnds.push_back(discharged_);
    expectedAtBlockEnds.push_back(state.ggDischarged);
  }

  std::vector<float> bookedAtBlockEnds;
  std::vector<float> expectedAtBlockEnds;  // the built-in gauge's
  std::vector<long double> currents;
  long long subSamples = 0;
  int outOfOrder = 0;

 private:
  float accumulator_ = 0;
  float discharged_ = 0;
  int nextIndex_ = 1;
};

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> texts;
  std::string profile;  // a load profile's text, if any
};

const Case kCases[] = {
    // The steady load: the built-in gauge counts most sub-samples in one.
    {"steady load", {{"inpsLoadDCbias", "400"}}, ""},
    {"sine load",
     {{"inpsLoadDCbias", "600"}, {"inpsLoadMag", "500"}, {"inpsLoadPeriod", "700"}},
     ""},
    // Segments held by the stimulus, with boundaries inside steps.
    {"profile", {}, "time_s,current_mCA\n0,900\n100.25,1400\n200.7,300\n1e6,500\n"},
};

// What the built-in gauge and the cell leave, to the bit.
std::string stateBytes(const model::engine::State& s) {
  return std::string(reinterpret_cast<const char*>(&s.ggDischarged), sizeof s.ggDischarged) +
         std::string(reinterpret_cast<const char*>(&s.ggSelfDischarge), sizeof s.ggSelfDischarge) +
         std::string(reinterpret_cast<const char*>(&s.learnedOfs), sizeof s.learnedOfs) +
         std::string(reinterpret_cast<const char*>(&s.dischargedCharge), 10) +
         std::string(reinterpret_cast<const char*>(&s.simTime), 10);
}

struct Outcome {
  std::vector<std::string> listing;
  std::string state;
  std::vector<long double> currents;
};

Outcome runCase(const Case& c, bool adc, model::stimulus::Evaluation evaluation,
                CountingGauge* gauge) {
  model::engine::Model model;
  TestHost host(model);
  for (const auto& [name, text] : c.texts) host.texts[name] = text;
  host.adc = adc;
  host.efficiency = false;
  host.pressStopAtPump(8);
  model::stimulus::BuiltInGenerators generators(model.state, evaluation);
  std::unique_ptr<model::stimulus::Stimulus> schedule;
  if (!c.profile.empty()) {
    auto text = std::make_shared<const std::string>(c.profile);
    std::istringstream in(*text);
    const formats::profile::Summary summary = formats::profile::check(in, {});
    schedule = std::make_unique<model::stimulus::ScheduleStimulus>(
        std::make_unique<formats::profile::Source>(
            [text] { return std::make_unique<std::istringstream>(*text); },
            formats::profile::Options{}, summary),
        false, generators, model.state);
  }
  model::run::RunOptions options{evaluation, schedule.get(), 1};
  if (gauge) options.gauges.push_back(gauge);
  model::run::btnSimulClick(model, host, options);
  return {host.listing, stateBytes(model.state),
          gauge ? gauge->currents : std::vector<long double>{}};
}

class GaugeSeam : public testing::TestWithParam<Case> {};

TEST_P(GaugeSeam, ACountingGaugeMatchesTheBuiltInCountingBitForBit) {
  CountingGauge gauge;
  runCase(GetParam(), false, model::stimulus::Evaluation::Fast, &gauge);
  EXPECT_EQ(gauge.subSamples, 8 * 600 * 10);  // eight blocks of 600 steps of ten
  EXPECT_EQ(gauge.outOfOrder, 0);
  ASSERT_EQ(gauge.bookedAtBlockEnds.size(), 8u);
  EXPECT_GT(gauge.bookedAtBlockEnds.back(), 0.0f);
  EXPECT_EQ(gauge.bookedAtBlockEnds, gauge.expectedAtBlockEnds);
}

TEST_P(GaugeSeam, AttachingAGaugeChangesNothingAndItSeesTheFullEvaluationsCurrents) {
  for (const bool adc : {false, true}) {
    SCOPED_TRACE(adc ? "converter" : "no converter");
    const Outcome alone = runCase(GetParam(), adc, model::stimulus::Evaluation::Fast, nullptr);
    CountingGauge fastGauge;
    CountingGauge fullGauge;
    const Outcome fast = runCase(GetParam(), adc, model::stimulus::Evaluation::Fast, &fastGauge);
    const Outcome full = runCase(GetParam(), adc, model::stimulus::Evaluation::Full, &fullGauge);
    EXPECT_EQ(fast.listing, alone.listing);
    EXPECT_TRUE(fast.state == alone.state);
    EXPECT_TRUE(full.state == alone.state);
    ASSERT_EQ(fast.currents.size(), full.currents.size());
    EXPECT_EQ(fast.currents, full.currents);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, GaugeSeam, testing::ValuesIn(kCases), [](const auto& info) {
  return testing_support::rowName(info.param.name);
});

// Today's gauge behind the seam: attached as a further gauge, on a state of
// its own and told only what the seam tells, it books at every block end
// the same figures as the run's own, whichever fast paths the run's own
// took, with the converter and the efficiency correction on, a cold cell,
// a charge and a converter with errors.
class BesideTheBuiltIn final : public model::run::Gauge {
 public:
  explicit BesideTheBuiltIn(const model::run::BuiltInGauge& attached) : attached_(attached) {}
  void subSample(const model::run::GaugeSample&) override {}
  void blockEnded(const model::engine::State& state, const model::run::BlockEnd&) override {
    const model::engine::State& a = attached_.state();
    own.push_back({state.ggDischarged, state.ggSelfDischarge, state.learnBuffer});
    attached.push_back({a.ggDischarged, a.ggSelfDischarge, a.learnBuffer});
  }
  std::vector<std::array<float, 3>> own, attached;

 private:
  const model::run::BuiltInGauge& attached_;
};

TEST(BuiltInGaugeBehindTheSeam, AnAttachedCopyBooksTheRunsOwnFiguresBitForBit) {
  struct Scenario {
    const char* name;
    std::vector<std::pair<std::string, std::string>> texts;
    std::string protocol;
  };
  const Scenario scenarios[] = {
      {"steady, cold", {{"inpsLoadDCbias", "700"}, {"inpsTempDC", "-5"}}, ""},
      {"sine through the converter",
       {{"inpsLoadDCbias", "600"}, {"inpsLoadMag", "500"}, {"inpsLoadPeriod", "700"}},
       ""},
      {"converter with errors",
       {{"inpsLoadDCbias", "300"}, {"adcBits", "12"}, {"adcOffset", "0.5"}, {"adcGainPct", "2"}},
       ""},
      {"protocol with a charge", {},
       "discharge at 1 C for 40 min at 5 C\ncharge at 0.5 C for 30 min\nrest for 10 min\n"},
  };
  for (const Scenario& c : scenarios) {
    for (const model::stimulus::Evaluation evaluation :
         {model::stimulus::Evaluation::Fast, model::stimulus::Evaluation::Full}) {
      SCOPED_TRACE(std::string(c.name) +
                   (evaluation == model::stimulus::Evaluation::Fast ? ", fast" : ", full"));
      model::engine::Model model;
      TestHost host(model);
      for (const auto& [name, text] : c.texts) host.texts[name] = text;
      host.adc = true;
      host.efficiency = true;
      host.pressStopAtPump(5);
      model::stimulus::BuiltInGenerators generators(model.state, evaluation);
      std::unique_ptr<model::stimulus::Stimulus> schedule;
      if (!c.protocol.empty())
        schedule = std::make_unique<model::stimulus::ScheduleStimulus>(
            std::make_unique<formats::protocol::Source>(formats::protocol::parse(c.protocol, {})),
            false, generators, model.state);
      model::run::BuiltInGauge attached(schedule != nullptr);
      BesideTheBuiltIn recorder(attached);
      model::run::RunOptions options{evaluation, schedule.get(), 1};
      options.gauges = {&attached, &recorder};
      model::run::btnSimulClick(model, host, options);
      ASSERT_TRUE(host.messages.empty()) << host.messages.front();
      ASSERT_FALSE(recorder.own.empty());
      EXPECT_NE(recorder.own.back()[0], 0.0f);
      EXPECT_EQ(recorder.attached, recorder.own);
    }
  }
}

}  // namespace
