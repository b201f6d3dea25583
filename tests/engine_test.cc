#include "core/model/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/model/model.h"
#include "core/numeric/numeric.h"

namespace {

using numeric::FloatingPointError;
using numeric::FpFault;

class Engine : public ::testing::Test {
 protected:
  model::engine::Model model;
  model::engine::State& state = model.state;
};

void expectFault(const std::function<void()>& op, FpFault fault) {
  try {
    op();
    ADD_FAILURE() << "no error";
  } catch (const FloatingPointError& e) {
    EXPECT_EQ(e.fault(), fault) << e.what();
  }
}

TEST_F(Engine, StartValuesAreTheNearestExtendedValues) {
  EXPECT_EQ(state.sdOfs, 0.401157L);
  EXPECT_EQ(state.sdk, 0.06973L);
  EXPECT_EQ(state.effEDTk, 0.0023L);
  EXPECT_EQ(state.effEDTdc, 0.0145L);
  EXPECT_EQ(state.effRateK, 0.1L);
  // Not the nearest doubles widened.
  EXPECT_NE(state.sdOfs, static_cast<long double>(0.401157));
  EXPECT_NE(state.sdk, static_cast<long double>(0.06973));
  EXPECT_NE(state.effRateK, static_cast<long double>(0.1));
  EXPECT_EQ(state.sdKb, 4250);
  EXPECT_EQ(state.sdOfsScale, 1);
  EXPECT_EQ(state.dischTime, 200);
  EXPECT_TRUE(state.randomTempFreq);
  EXPECT_EQ(state.fullCharge, 0);
  EXPECT_EQ(state.ggOfs, 0.0f);
  EXPECT_EQ(model::engine::kTwoPi, 6.28318530717958647692528676655900577L);
}

// ---- Self-discharge law ----

TEST_F(Engine, RemainingIsExactlyOneAtDayZero) {
  for (long double T : {-40.0L, 0.0L, 25.0L, 70.0L})
    EXPECT_EQ(model::engine::sdRemaining(state, T, 0), 1);
  state.sdOfsScale = 1.05L;
  EXPECT_EQ(model::engine::sdRemaining(state, 25, 0), 1);
}

TEST_F(Engine, RemainingCrossesZeroAndSettlesBelow) {
  // ≈ 3882 days at 0 °C and ≈ 679.15 days at 25 °C with the defaults.
  EXPECT_GT(model::engine::sdRemaining(state, 0, 3881), 0);
  EXPECT_LT(model::engine::sdRemaining(state, 0, 3883), 0);
  EXPECT_GT(model::engine::sdRemaining(state, 25, 679.1L), 0);
  EXPECT_LT(model::engine::sdRemaining(state, 25, 679.2L), 0);
  const long double o = state.sdOfs;
  EXPECT_EQ(model::engine::sdRemaining(state, 0, 1e9L), (0 - o) / (1 - o));
  EXPECT_NEAR(static_cast<double>(model::engine::sdRemaining(state, 0, 1e9L)), -0.66989, 1e-5);
  EXPECT_EQ(model::engine::sdRate(state, 0, 1e9L), 0);
  EXPECT_EQ(model::engine::ggSdRate(state, 0, 1e9f), 0.0f);
  EXPECT_EQ(model::engine::ggLearnRate(state, 0, 1e9f), 0.0f);
}

TEST_F(Engine, RatesAtDayZero) {
  // τ(25 °C) ≈ 743.54 days; the rate at day 0 is (1/τ)·(1/(1 − ofs)).
  const long double tau25 = 4250 * std::exp(-0.06973L * 25);
  EXPECT_NEAR(static_cast<double>(tau25), 743.54, 0.01);
  EXPECT_NEAR(static_cast<double>(model::engine::sdRate(state, 25, 0)),
              static_cast<double>(1 / tau25 / (1 - state.sdOfs)), 1e-18);
  const float tauG = static_cast<float>(std::exp(-25 * 0.06973L) * 4250);
  EXPECT_EQ(model::engine::ggLearnRate(state, 25, 0),
            static_cast<float>(1 / static_cast<long double>(tauG)));
}

TEST_F(Engine, GaugeTwinsRoundToSingleAtTheirOwnPoints) {
  // With no offset the gauge's two rates agree.
  for (float T : {-20.0f, 25.0f, 45.0f})
    for (float d : {0.0f, 10.0f, 100.0f})
      EXPECT_EQ(model::engine::ggSdRate(state, T, d), model::engine::ggLearnRate(state, T, d));

  // τ is held as a single: far from day 0 that shows against the true law.
  state.sdOfs = 0;
  EXPECT_NE(model::engine::ggLearnRate(state, -20, 100),
            static_cast<float>(model::engine::sdRate(state, -20, 100)));
  EXPECT_NE(model::engine::ggLearnRate(state, -10, 10),
            static_cast<float>(model::engine::sdRate(state, -10, 10)));

  // The efficiency twin holds a and each factor as singles.
  const float a = static_cast<float>(0.0145L);
  const long double x = (-20.0L - 25) * a;
  const float temp = static_cast<float>(1 - x * x);
  const float rate = static_cast<float>(1 - 0.1L * 1.0f);
  EXPECT_EQ(model::engine::ggEffTotal(state, -20, 1),
            static_cast<float>(static_cast<long double>(rate) * temp));
  EXPECT_NE(model::engine::ggEffTotal(state, -20, 1),
            static_cast<float>(model::engine::effTotal(state, -20, 1)));
}

TEST_F(Engine, OffsetScaleActsOnRemainingOnly) {
  const long double remaining = model::engine::sdRemaining(state, 25, 100);
  const long double rate = model::engine::sdRate(state, 25, 100);
  state.sdOfsScale = 1.05L;
  EXPECT_NE(model::engine::sdRemaining(state, 25, 100), remaining);
  EXPECT_EQ(model::engine::sdRate(state, 25, 100), rate);
}

TEST_F(Engine, SelfDischargeFaults) {
  state.sdOfs = 1;
  expectFault([this] { model::engine::sdRemaining(state, 0, 5); }, FpFault::DivisionByZero);
  expectFault([this] { model::engine::sdRemaining(state, 0, 0); }, FpFault::InvalidOperation);
  expectFault([this] { model::engine::sdRate(state, 0, 5); }, FpFault::DivisionByZero);
  state.sdOfs = 0.4L;
  state.ggOfs = 1;
  expectFault([this] { model::engine::ggSdRate(state, 0, 5); }, FpFault::DivisionByZero);
  state.ggOfs = 0;
  state.sdKb = 0;
  expectFault([this] { model::engine::sdRemaining(state, 0, 5); }, FpFault::DivisionByZero);
  expectFault([this] { model::engine::sdRemaining(state, 0, 0); }, FpFault::InvalidOperation);
  state.sdKb = 4250;
  // A very negative storage time overflows the exponential.
  expectFault([this] { model::engine::sdRemaining(state, 0, -1e8L); }, FpFault::Overflow);
  // Hot enough that τ survives in extended but is 0 as a single.
  EXPECT_LT(model::engine::sdRemaining(state, 2000, 1), 0);
  expectFault([this] { model::engine::ggLearnRate(state, 2000, 1); }, FpFault::DivisionByZero);
  // τ a tiny single: 1/τ is beyond the single range when stored.
  expectFault([this] { model::engine::ggLearnRate(state, 1441, 0); }, FpFault::Overflow);
}

// ---- Discharge efficiency law ----

TEST_F(Engine, EfficiencyExamples) {
  EXPECT_NEAR(static_cast<double>(model::engine::effTemp(state, -20, 1)), 0.57424375, 1e-15);
  EXPECT_NEAR(static_cast<double>(model::engine::effRate(state, 1)), 0.9, 1e-15);
  EXPECT_NEAR(static_cast<double>(model::engine::effTotal(state, -20, 1)), 0.516819375, 1e-15);
  EXPECT_NEAR(static_cast<double>(model::engine::effTemp(state, -30, 10)), -0.18544, 1e-5);
  // 10 · 0.1 is exactly 1 in extended: no efficiency at 10 CA.
  EXPECT_EQ(model::engine::effRate(state, 10), 0);
  EXPECT_EQ(model::engine::ggEffRate(state, 10), 0.0f);
  EXPECT_EQ(model::engine::effTotal(state, -20, 10), 0);
  EXPECT_LT(model::engine::effRate(state, 11), 0);
}

TEST_F(Engine, EfficiencyTemperatureFactorBranches) {
  // Above the reference temperature: 1 for every current, no logarithm.
  for (long double I : {-1.0L, 0.0L, 0.5L, 50.0L})
    EXPECT_EQ(model::engine::effTemp(state, 25.5L, I), 1);
  EXPECT_EQ(model::engine::ggEffTemp(state, 26, -1), 1.0f);
  // At the reference temperature the logarithm branch gives exactly 1.
  EXPECT_EQ(model::engine::effTemp(state, 25, 2), 1);
  // At or below the threshold: 1; the rate factor still applies.
  EXPECT_EQ(model::engine::effTemp(state, -20, 0.001L), 1);
  EXPECT_EQ(model::engine::effTemp(state, -20, -0.5L), 1);
  EXPECT_GT(model::engine::effTotal(state, -20, -0.5L), 1);
  // No single equals the threshold: the single nearest 0.001 lies above it.
  EXPECT_NE(model::engine::ggEffTemp(state, -20, 0.001f), 1.0f);
}

// ---- Stimulus generators ----

TEST_F(Engine, RandomGeneratorFirstDraws) {
  const int expected[] = {0, 3, 86, 20, 27};
  for (int e : expected) EXPECT_EQ(model::engine::randomBelow(state, 100), e);
}

TEST_F(Engine, TemperatureSine) {
  state.tempFreq = 1 / (5.0L * 60);
  state.tempMag = 10;
  state.tempDC = 50;
  // At t = 0 the temperature is the mean whatever factor is drawn.
  EXPECT_EQ(model::engine::tempAt(state, 0), 50);
  EXPECT_EQ(state.randSeed, 1u);
  // Without the random factor no draw is made and f is exactly 1.
  state.randomTempFreq = false;
  const long double t = 37;
  const long double expected = std::sin((model::engine::kTwoPi * state.tempFreq) * t) * 10 + 50;
  EXPECT_EQ(model::engine::tempAt(state, t), expected);
  EXPECT_EQ(state.randSeed, 1u);
}

TEST_F(Engine, LoadInSineAndSquareWaveMode) {
  state.loadFreq = 0.01L;
  state.loadDCbias = 0.002L;
  // No sine: both modes collapse to the bias.
  EXPECT_EQ(model::engine::loadCharge(state, 123, 1), 0.002L);
  EXPECT_EQ(model::engine::loadCurrent(state, 5), 0.002L);

  state.loadMag = 0.001L;
  state.schmitt = true;
  state.schmittTh = model::engine::loadCurrent(state, 10);  // equality gives the low level
  EXPECT_EQ(model::engine::loadCurrentShaped(state, 10), state.loadDCbias);
  EXPECT_EQ(model::engine::loadCharge(state, 10, 1), state.loadDCbias);
  state.schmittTh = 0;
  EXPECT_EQ(model::engine::loadCurrentShaped(state, 10), state.loadMag + state.loadDCbias);
  EXPECT_EQ(model::engine::loadCharge(state, 10, 2), (state.loadMag + state.loadDCbias) * 2);
}

// Where the end-of-step current is not positive the start term is still the
// cosine at the start: the step charge is continuous in t.
TEST_F(Engine, SineLoadChargeUsesTheCosineDifferenceOnEveryStep) {
  state.loadFreq = 0.01L;
  state.loadMag = 1;
  state.loadDCbias = -0.9L;
  const long double w = model::engine::kTwoPi * state.loadFreq;
  for (long double t : {0.0L, 20.0L, 60.0L, 74.0L}) {
    SCOPED_TRACE(static_cast<double>(t));
    const long double expected = -0.9L * 1 + (std::cos(w * (t + 1)) * 1 - std::cos(w * t) * 1);
    EXPECT_EQ(model::engine::loadCharge(state, t, 1), expected);
  }
  EXPECT_EQ(model::engine::trickleFor(state, 0), 0);
}

TEST_F(Engine, StimulusOverflowRaises) {
  state.loadFreq = 1e4930L;
  expectFault([this] { model::engine::loadCurrent(state, 1e10L); }, FpFault::Overflow);
  state.trickleCurrent = 1e4930L;
  expectFault([this] { model::engine::trickleFor(state, 1e10L); }, FpFault::Overflow);
}

// ---- Status listing ----

TEST_F(Engine, ListingBeforeAnyRun) {
  const std::vector<std::string> lines = model::engine::statusLines(model.state, ".");
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0], "Full charge =            0C");
  EXPECT_EQ(lines[1], "MODEL:");
  EXPECT_EQ(lines[7], "Elapsed time:            0hr");
  EXPECT_EQ(lines[10], "---");
  EXPECT_EQ(lines[11], "GAS GAUGE:");
  EXPECT_EQ(lines[12], "Estimated charge in accu:0CA");
  EXPECT_EQ(lines[13], "Self-discharge::0CA");
}

TEST_F(Engine, ListingShowsSinglesExactly) {
  state.fullCharge = 3600;
  state.simTime = 600;
  state.learnBuffer = 0.1f;
  state.ggSelfDischarge = 0.5f;
  state.dischargedCharge = 1.25L;
  const std::vector<std::string> lines = model::engine::statusLines(model.state, ",");
  EXPECT_EQ(lines[0], "Full charge =            3600C");
  EXPECT_EQ(lines[6], "learn buffer             0,100000001490116--");
  EXPECT_EQ(lines[7], "Elapsed time:            0,166666666666667hr");
  EXPECT_EQ(lines[9], "Stored charge:           3598,75CA");
  EXPECT_EQ(lines[12], "Estimated charge in accu:3599,5CA");
}

}  // namespace
