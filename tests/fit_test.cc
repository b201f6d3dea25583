#include "core/fit/fit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/numeric/numeric.h"
#include "core/text/numtext.h"

namespace {

using fit::FitControl;
using fit::FitResult;

// The approximation dialog's default points; rows 8 to 20 are neutral.
void loadDefaultPoints(model::engine::State& state) {
  const double points[7][3] = {{45, 25, 80}, {45, 50, 60}, {45, 100, 30}, {0, 0, 100},
                               {25, 150, 70}, {25, 100, 78}, {25, 50, 90}};
  for (int i = 0; i < model::engine::kFitPoints; ++i)
    state.xySet[i] = i < 7 ? model::engine::XYPoint{points[i][0], points[i][1], points[i][2]}
                           : model::engine::XYPoint{0, 0, 100};
}

// The dialog's percent figures times the extended 0.01, rounded to double.
double fraction(long double percent) { return numeric::toDouble(numeric::Ext(percent) * 0.01L); }

struct Params {
  long double kb, k, ofs;
  bool operator==(const Params&) const = default;
};
Params current(const model::engine::State& state) {
  return {state.sdKb, state.sdk, state.sdOfs};
}

class Fit : public ::testing::TestWithParam<unsigned> {
 protected:
  model::engine::Model model;
  model::engine::State& state = model.state;
  void SetUp() override {
    loadDefaultPoints(state);
    control.threads = GetParam();
  }
  fit::FitOutcome search(double focus, double maxErr, double step) {
    return fit::fitSearchCounted(model.state, focus, maxErr, step, &control);
  }
  FitControl control;
};

// The same first passing point and count on one thread and on several.
INSTANTIATE_TEST_SUITE_P(Threads, Fit, ::testing::Values(1u, 2u, 3u));

TEST_P(Fit, DefaultPointsPassAtThe1753rdGridPoint) {
  const auto outcome = search(fraction(20), 0.05, fraction(0.5));
  EXPECT_EQ(outcome.result, FitResult::Passed);
  EXPECT_EQ(outcome.tested, 1753u);
  EXPECT_EQ(text::numtext::numberText(state.sdKb), "3400");
  EXPECT_EQ(text::numtext::numberText(state.sdk), "0.06310565");
  EXPECT_EQ(text::numtext::numberText(state.sdOfs), "0.423220635");
  EXPECT_TRUE(fit::fitCheck(model.state, 0.05));
}

TEST_P(Fit, NothingPassesVisitsTheWholeGridAndRestores) {
  const Params before = current(state);
  const auto outcome = search(fraction(20), -1, fraction(0.5));
  EXPECT_EQ(outcome.result, FitResult::Failed);
  EXPECT_EQ(outcome.tested, 531441u);  // 81 values per sweep
  EXPECT_EQ(control.total.load(), 531441u);
  EXPECT_TRUE(current(state) == before);
}

TEST_P(Fit, NeutralPointsPassAtTheLowerCorner) {
  for (auto& p : state.xySet) p = {0, 0, 100};
  const Params start = current(state);
  const double focus = fraction(20);
  EXPECT_TRUE(fit::fitSearch(model.state, focus, 0, fraction(0.5)));
  EXPECT_EQ(state.sdKb, start.kb - start.kb * focus);
  EXPECT_EQ(state.sdk, start.k - start.k * focus);
  EXPECT_EQ(state.sdOfs, start.ofs - start.ofs * focus);
}

TEST_P(Fit, ZeroFocusTestsTheCurrentParametersOnce) {
  const Params before = current(state);
  auto outcome = search(0, -1, fraction(0.5));
  EXPECT_EQ(outcome.result, FitResult::Failed);
  EXPECT_EQ(outcome.tested, 1u);
  EXPECT_TRUE(current(state) == before);
  outcome = search(0, 10, fraction(0.5));
  EXPECT_EQ(outcome.result, FitResult::Passed);
  EXPECT_TRUE(current(state) == before);
}

// A negative focus puts each sweep's start above its bound: one value each.
TEST_P(Fit, NegativeFocusVisitsOnePoint) {
  const auto outcome = search(-0.2, -1, fraction(0.5));
  EXPECT_EQ(outcome.result, FitResult::Failed);
  EXPECT_EQ(outcome.tested, 1u);
}

TEST_P(Fit, PointWithZeroPercentIsRefusedBeforeTheSearch) {
  state.xySet[2].percent = 0;
  const Params before = current(state);
  try {
    search(fraction(20), 0.05, fraction(0.5));
    ADD_FAILURE() << "not refused";
  } catch (const fit::FitRefused& e) {
    EXPECT_NE(std::string(e.what()).find("Point 3 "), std::string::npos) << e.what();
  }
  EXPECT_TRUE(current(state) == before);
}

// Searches whose start values or step make a sweep stand still still end as
// the plain search does when a point passes or raises an error first.
TEST_P(Fit, SearchesWithAStandingSweepEndAtThePlainSearchsPoint) {
  struct Case {
    const char* name;
    std::vector<model::engine::XYPoint> points;  // the rest neutral
    long double kb, k, ofs;
    double maxErr;
    FitResult result;
    std::uint64_t tested;
    const char *ofsText, *kText, *kbText;
  } cases[] = {
      {"all rows neutral, ofs 0", {}, 4250, 0.06973L, 0, 0.05, FitResult::Passed, 1, "0",
       "0.055784", "3400"},
      {"k 0", {{25, 100, 95}}, 4250, 0, 0.401157L, 0.0005, FitResult::Passed, 48, "0.415197495",
       "0", "3400"},
      {"K 0", {{45, 25, 80}}, 0, 0.06973L, 0.401157L, 0.05, FitResult::Error, 1, "0.3209256",
       "0.055784", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < model::engine::kFitPoints; ++i)
      state.xySet[i] = static_cast<std::size_t>(i) < c.points.size()
                           ? c.points[i]
                           : model::engine::XYPoint{0, 0, 100};
    state.sdKb = c.kb;
    state.sdk = c.k;
    state.sdOfs = c.ofs;
    const auto outcome =
        fit::searchFit(fit::fitInput(state, fraction(20), c.maxErr, fraction(0.5)), &control);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.tested, c.tested);
    if (c.result == FitResult::Error) {
      EXPECT_EQ(outcome.errorMessage(), "Floating point division by zero");
    }
    fit::applyFit(outcome, state);
    EXPECT_EQ(text::numtext::numberText(state.sdOfs), c.ofsText);
    EXPECT_EQ(text::numtext::numberText(state.sdk), c.kText);
    EXPECT_EQ(text::numtext::numberText(state.sdKb), c.kbText);
  }
}

// Where a sweep would repeat or turn back and nothing has passed, the search
// is refused at that moment, with the count so far and the cause.
TEST_P(Fit, SearchIsRefusedWhenASweepWouldRepeatOrTurnBack) {
  struct Case {
    const char* name;
    long double k, ofs;
    double focus, step;
    std::uint64_t tested;
    const char* cause;
  } cases[] = {
      {"accuracy 0", 0.06973L, 0.401157L, 0.2, 0, 1, "an accuracy of 0"},
      {"negative accuracy", 0.06973L, 0.401157L, 0.2, -0.005, 1, "step downwards"},
      {"ofs 0", 0.06973L, 0, 0.2, 0.005, 1, "start value ofs is 0"},
      {"k 0", 0, 0.401157L, 0.2, 0.005, 81, "start value k is 0"},
      {"step absorbed by ofs", 0.06973L, 0.401157L, 0.2, 1e-30, 1, "too small to move"},
      {"focus 1e300", 0.06973L, 0.401157L, 1e300, 0.005, 1,
       "the ofs sweep's step of 0.002005785 is too small to move its value -4.01157E299"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model = model::engine::Model{};
    // At 0 °C the law stays finite even for a box a thousand orders wide.
    for (auto& p : state.xySet) p = {0, 0, 100};
    state.xySet[0] = {0, 25, 80};
    state.sdk = c.k;
    state.sdOfs = c.ofs;
    const Params before = current(state);
    try {
      search(c.focus, 0.05, c.step);
      ADD_FAILURE() << "not refused";
    } catch (const fit::FitRefused& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.cause), std::string::npos) << message;
      EXPECT_NE(message.find("after " + std::to_string(c.tested) + " grid points"),
                std::string::npos)
          << message;
    }
    EXPECT_TRUE(current(state) == before);
  }
}

// An error inside the law ends the search at the grid point under test.
TEST_P(Fit, FloatingPointErrorLeavesTheGridPointUnderTest) {
  state.xySet[0] = {0, -1e9, 50};  // the exponential overflows at the first point
  const Params start = current(state);
  const double focus = fraction(20);
  EXPECT_THROW(search(focus, 0.05, fraction(0.5)), numeric::FloatingPointError);
  EXPECT_EQ(state.sdKb, start.kb - start.kb * focus);
  EXPECT_EQ(state.sdk, start.k - start.k * focus);
  EXPECT_EQ(state.sdOfs, start.ofs - start.ofs * focus);
}

TEST_P(Fit, CancelLeavesTheParametersUnchanged) {
  const Params before = current(state);
  control.cancel = true;
  EXPECT_EQ(search(fraction(20), -1, fraction(0.5)).result, FitResult::Cancelled);
  EXPECT_TRUE(current(state) == before);
}

// The check's error is the magnitude of the signed error the diagnostics
// show, with the same bits: compared with the check's arithmetic written out
// (|(R − q) rounded to double / q|, rounded to double) at every point of a
// 9 × 9 × 9 grid around the default parameters for the default points, and
// at random parameters and points, including ones whose law raises.
TEST(FitPointError, IsTheMagnitudeOfTheSignedErrorBitForBit) {
  using numeric::Ext;
  model::engine::Model model;
  model::engine::State& state = model.state;
  loadDefaultPoints(state);
  const auto written = [](const model::engine::SelfDischargeParams& p,
                          const model::engine::XYPoint& point) {
    const Ext r = model::engine::sdRemaining(p, point.temperature, point.days);
    const Ext q = Ext(point.percent) / 100;
    return numeric::toDouble(numeric::abs(Ext(numeric::toDouble(r - q)) / q));
  };
  std::uint64_t compared = 0, raised = 0;
  const auto compare = [&](const model::engine::SelfDischargeParams& p,
                           const model::engine::XYPoint& point) {
    std::optional<double> expected, magnitude, signedError;
    try {
      expected = written(p, point);
    } catch (const numeric::FloatingPointError&) {
    }
    try {
      magnitude = fit::fitPointError(p, point);
    } catch (const numeric::FloatingPointError&) {
    }
    try {
      signedError = fit::signedPointError(p, point);
    } catch (const numeric::FloatingPointError&) {
    }
    ASSERT_EQ(magnitude.has_value(), expected.has_value());
    ASSERT_EQ(signedError.has_value(), expected.has_value());
    if (!expected) {
      ++raised;
      return;
    }
    ++compared;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*magnitude), std::bit_cast<std::uint64_t>(*expected))
        << *magnitude << " vs " << *expected;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(std::fabs(*signedError)),
              std::bit_cast<std::uint64_t>(*expected));
  };
  const model::engine::SelfDischargeParams centre{state.sdKb, state.sdk, state.sdOfs,
                                                  state.sdOfsScale};
  for (int i = -4; i <= 4; ++i)
    for (int j = -4; j <= 4; ++j)
      for (int l = -4; l <= 4; ++l) {
        model::engine::SelfDischargeParams p = centre;
        p.kb *= 1 + 0.05L * i;
        p.k *= 1 + 0.05L * j;
        p.ofs *= 1 + 0.05L * l;
        for (const model::engine::XYPoint& point : state.xySet) compare(p, point);
      }
  std::mt19937_64 random(2026);
  const auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  for (int n = 0; n < 200000; ++n) {
    model::engine::SelfDischargeParams p = centre;
    p.kb = uniform(1, 20000);
    p.k = uniform(-0.2, 0.2);
    p.ofs = uniform(-0.5, 1.5);  // beyond 1 the law's denominator changes sign
    const model::engine::XYPoint point{uniform(-40, 80), uniform(0, 5000),
                                       n % 97 == 0 ? 0 : uniform(-50, 150)};
    compare(p, point);
  }
  EXPECT_GT(compared, 200000u);
  EXPECT_GT(raised, 0u) << "a point of 0 % left divides by zero";
}

TEST(FitCycles, CubeOfTheTruncatedQuotient) {
  EXPECT_EQ(fit::fitCycles(20, 0.5), 512000);
  EXPECT_EQ(fit::fitCycles(20, 0.25), 4096000);
  EXPECT_EQ(fit::fitCycles(20, 0.3), 2352637);  // 133 cubed
  EXPECT_EQ(fit::fitCycles(20, 0.4), 970299);   // 99 cubed: 0.4 lies above its decimal
  EXPECT_EQ(fit::fitCycles(-20, 0.5), -512000);
  // Beyond a quotient of 1290 the count no longer wraps in 32 bits.
  EXPECT_EQ(fit::fitCycles(2000, 1), 64000000000);
  EXPECT_EQ(fit::fitCycles(20, 0.01), 63952011999);  // 3999 cubed
  EXPECT_EQ(fit::fitCycles(1e7, 1), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(fit::fitCycles(-1e7, 1), std::numeric_limits<std::int64_t>::min());
  EXPECT_THROW(fit::fitCycles(1e300, 1), numeric::FloatingPointError);
  EXPECT_THROW(fit::fitCycles(20, 0), numeric::FloatingPointError);
}

}  // namespace
