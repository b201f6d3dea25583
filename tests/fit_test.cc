#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/engine.h"
#include "core/numeric.h"
#include "core/numtext.h"

namespace {

using engine::FitControl;
using engine::FitResult;
using engine::state;

// The approximation dialog's default points; rows 8 to 20 are neutral.
void loadDefaultPoints() {
  const double points[7][3] = {{45, 25, 80}, {45, 50, 60}, {45, 100, 30}, {0, 0, 100},
                               {25, 150, 70}, {25, 100, 78}, {25, 50, 90}};
  for (int i = 0; i < engine::kFitPoints; ++i)
    state.xySet[i] = i < 7 ? engine::XYPoint{points[i][0], points[i][1], points[i][2]}
                           : engine::XYPoint{0, 0, 100};
}

// The dialog's percent figures times the extended 0.01, rounded to double.
double fraction(long double percent) { return numeric::toDouble(numeric::Ext(percent) * 0.01L); }

struct Params {
  long double kb, k, ofs;
  bool operator==(const Params&) const = default;
};
Params current() { return {state.sdKb, state.sdk, state.sdOfs}; }

class Fit : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    engine::resetToStart();
    loadDefaultPoints();
    control.threads = GetParam();
  }
  void TearDown() override { engine::resetToStart(); }
  engine::FitOutcome search(double focus, double maxErr, double step) {
    return engine::fitSearchCounted(focus, maxErr, step, &control);
  }
  FitControl control;
};

// The same first passing point and count on one thread and on several.
INSTANTIATE_TEST_SUITE_P(Threads, Fit, ::testing::Values(1u, 2u, 3u));

TEST_P(Fit, DefaultPointsPassAtThe1753rdGridPoint) {
  const auto outcome = search(fraction(20), 0.05, fraction(0.5));
  EXPECT_EQ(outcome.result, FitResult::Passed);
  EXPECT_EQ(outcome.tested, 1753u);
  EXPECT_EQ(numtext::numberText(state.sdKb), "3400");
  EXPECT_EQ(numtext::numberText(state.sdk), "0.06310565");
  EXPECT_EQ(numtext::numberText(state.sdOfs), "0.423220635");
  EXPECT_TRUE(engine::fitCheck(0.05));
}

TEST_P(Fit, NothingPassesVisitsTheWholeGridAndRestores) {
  const Params before = current();
  const auto outcome = search(fraction(20), -1, fraction(0.5));
  EXPECT_EQ(outcome.result, FitResult::Failed);
  EXPECT_EQ(outcome.tested, 531441u);  // 81 values per sweep
  EXPECT_EQ(control.total.load(), 531441u);
  EXPECT_TRUE(current() == before);
}

TEST_P(Fit, NeutralPointsPassAtTheLowerCorner) {
  for (auto& p : state.xySet) p = {0, 0, 100};
  const Params start = current();
  const double focus = fraction(20);
  EXPECT_TRUE(engine::fitSearch(focus, 0, fraction(0.5)));
  EXPECT_EQ(state.sdKb, start.kb - start.kb * focus);
  EXPECT_EQ(state.sdk, start.k - start.k * focus);
  EXPECT_EQ(state.sdOfs, start.ofs - start.ofs * focus);
}

TEST_P(Fit, ZeroFocusTestsTheCurrentParametersOnce) {
  const Params before = current();
  auto outcome = search(0, -1, fraction(0.5));
  EXPECT_EQ(outcome.result, FitResult::Failed);
  EXPECT_EQ(outcome.tested, 1u);
  EXPECT_TRUE(current() == before);
  outcome = search(0, 10, fraction(0.5));
  EXPECT_EQ(outcome.result, FitResult::Passed);
  EXPECT_TRUE(current() == before);
}

// A negative focus puts each sweep's start above its bound: one value each.
TEST_P(Fit, NegativeFocusVisitsOnePoint) {
  const auto outcome = search(-0.2, -1, fraction(0.5));
  EXPECT_EQ(outcome.result, FitResult::Failed);
  EXPECT_EQ(outcome.tested, 1u);
}

TEST_P(Fit, PointWithZeroPercentIsRefusedBeforeTheSearch) {
  state.xySet[2].percent = 0;
  const Params before = current();
  try {
    search(fraction(20), 0.05, fraction(0.5));
    ADD_FAILURE() << "not refused";
  } catch (const engine::FitRefused& e) {
    EXPECT_NE(std::string(e.what()).find("Point 3 "), std::string::npos) << e.what();
  }
  EXPECT_TRUE(current() == before);
}

TEST_P(Fit, SweepsThatNeverEndAreRefused) {
  struct Case {
    const char* name;
    long double kb;
    double step;
    double focus;
  } cases[] = {
      {"step 0", 4250, 0, 0.2},
      {"negative step", 4250, -0.005, 0.2},
      {"K of 0", 0, 0.005, 0.2},
      {"step absorbed by K", 4250, 1e-30, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::resetToStart();
    loadDefaultPoints();
    state.sdKb = c.kb;
    const Params before = current();
    EXPECT_THROW(search(c.focus, 0.05, c.step), engine::FitRefused);
    EXPECT_TRUE(current() == before);
  }
}

// An error inside the law ends the search at the grid point under test.
TEST_P(Fit, FloatingPointErrorLeavesTheGridPointUnderTest) {
  state.xySet[0] = {0, -1e9, 50};  // the exponential overflows at the first point
  const Params start = current();
  const double focus = fraction(20);
  EXPECT_THROW(search(focus, 0.05, fraction(0.5)), numeric::FloatingPointError);
  EXPECT_EQ(state.sdKb, start.kb - start.kb * focus);
  EXPECT_EQ(state.sdk, start.k - start.k * focus);
  EXPECT_EQ(state.sdOfs, start.ofs - start.ofs * focus);
}

TEST_P(Fit, CancelLeavesTheParametersUnchanged) {
  const Params before = current();
  control.cancel = true;
  EXPECT_EQ(search(fraction(20), -1, fraction(0.5)).result, FitResult::Cancelled);
  EXPECT_TRUE(current() == before);
}

TEST(FitCycles, CubeOfTheTruncatedQuotient) {
  EXPECT_EQ(engine::fitCycles(20, 0.5), 512000);
  EXPECT_EQ(engine::fitCycles(20, 0.25), 4096000);
  EXPECT_EQ(engine::fitCycles(20, 0.3), 2352637);  // 133 cubed
  EXPECT_EQ(engine::fitCycles(20, 0.4), 970299);   // 99 cubed: 0.4 lies above its decimal
  EXPECT_EQ(engine::fitCycles(-20, 0.5), -512000);
  // Beyond a quotient of 1290 the count no longer wraps in 32 bits.
  EXPECT_EQ(engine::fitCycles(2000, 1), 64000000000);
  EXPECT_EQ(engine::fitCycles(20, 0.01), 63952011999);  // 3999 cubed
  EXPECT_EQ(engine::fitCycles(1e7, 1), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(engine::fitCycles(-1e7, 1), std::numeric_limits<std::int64_t>::min());
  EXPECT_THROW(engine::fitCycles(1e300, 1), numeric::FloatingPointError);
  EXPECT_THROW(engine::fitCycles(20, 0), numeric::FloatingPointError);
}

}  // namespace
