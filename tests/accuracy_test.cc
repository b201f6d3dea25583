#include "core/model/accuracy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/model/engine.h"
#include "core/model/run.h"
#include "core/plots/accuracyplot.h"
#include "core/raster/image_canvas.h"
#include "core/text/numtext.h"
#include "support/test_host.h"

namespace {

class AccuracyTest : public ::testing::Test {
 protected:
  model::engine::Model model;
  void SetUp() override { host.tracker.emplace(); }

  const model::accuracy::Warning* warning(model::accuracy::WarningKind kind) const {
    for (const model::accuracy::Warning& w : host.tracker->warnings())
      if (w.kind == kind) return &w;
    return nullptr;
  }

  testing_support::TestHost host{model};
};

// A listing line's figure: the text between the 25-character label and the
// suffix.
long double listedFigure(const std::string& line, std::size_t suffix) {
  return text::numtext::textToNumber(line.substr(25, line.size() - 25 - suffix));
}

TEST_F(AccuracyTest, FinalErrorIsTheLastListingsTwoFiguresRecomputed) {
  host.clickSimulate();
  ASSERT_TRUE(host.messages.empty());
  const model::accuracy::Figures f = host.tracker->figures();
  const long double stored = listedFigure(host.listing[9], 2);
  const long double estimate = listedFigure(host.listing[12], 2);
  const long double full = listedFigure(host.listing[0], 1);
  const long double recomputed = (estimate - stored) / full * 100;
  // The listing rounds each figure to 15 significant digits.
  EXPECT_NEAR(f.finalErrorPct, recomputed, 1e-12L * 3600);
  EXPECT_EQ(host.tracker->end(), model::run::RunEnd::Empty);
}

// The default run, pinned. Blocks, the empty time and the final error
// follow from the reference listing (1963.83333333333 hr elapsed, stored
// charge -0.0161709689224684 CA, estimate 777.658935546875 CA) and the
// learned offset from its inpsOfs text; the error grows all the way, so
// the largest error is the last. The rms and mean errors are pinned as
// they stand, to show any change in what the gauge does over the run.
TEST_F(AccuracyTest, FiguresOfTheDefaultRun) {
  host.clickSimulate();
  const model::accuracy::Figures f = host.tracker->figures();
  EXPECT_EQ(f.blocks, 11783);
  ASSERT_TRUE(f.trueEmptyTimeS);
  EXPECT_EQ(*f.trueEmptyTimeS, 11783.0L * 600);
  EXPECT_FALSE(f.gaugeEmptyTimeS) << "the gauge never reads empty: it misses the load";
  const long double finalError = (777.658935546875L + 0.0161709689224684L) / 3600 * 100;
  EXPECT_NEAR(f.finalErrorPct, finalError, 1e-11L);
  EXPECT_EQ(f.maxErrorPct, f.finalErrorPct);
  EXPECT_EQ(f.maxAbsErrorPct, f.finalErrorPct);
  EXPECT_EQ(f.maxErrorTimeS, 11783.0L * 600);
  EXPECT_NEAR(f.rmsErrorPct, 12.47278175988807L, 1e-9L);
  EXPECT_NEAR(f.meanErrorPct, 10.801981363963394L, 1e-9L);
  ASSERT_TRUE(f.learnedOffset);
  EXPECT_EQ(text::numtext::numberText(*f.learnedOffset), "0.530517876148224");
  EXPECT_EQ(f.trueOffset, 0.401157L);
}

// Without the converter and the efficiency correction, at a load so small
// that the true cell's efficiency is 1 to a few parts in a million, and
// with the gauge's offset the true cell's, the two models differ only by
// the gauge's single precision: each block adds two single sums below
// 4096 CA·s (its count and its self-discharge), each off by at most half an
// ulp, 2^-13 CA·s, and its self-discharge law is evaluated in single (a
// relative 2^-20 of the total is generous).
TEST_F(AccuracyTest, ExactGaugeStaysWithinSinglePrecisionRounding) {
  host.adc = false;
  host.efficiency = false;
  host.clickSimulate();
  const model::accuracy::Figures f = host.tracker->figures();
  ASSERT_GT(f.blocks, 1000);
  const long double bound =
      (f.blocks * 2 * 0x1p-13L + 0x1p-20L * model.state.selfDischarge) / 3600 * 100;
  EXPECT_LT(f.maxAbsErrorPct, bound);
  EXPECT_TRUE(host.tracker->warnings().empty());
}

TEST_F(AccuracyTest, DefaultLoadIsBelowOneConverterStepFromTheFirstBlock) {
  host.pressStopAtPump(3);
  host.clickSimulate();
  const model::accuracy::Warning* w = warning(model::accuracy::WarningKind::BelowOneStep);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->timeS, 600);
  EXPECT_EQ(host.tracker->end(), model::run::RunEnd::Stopped);
  EXPECT_EQ(host.tracker->figures().blocks, 3);
}

// 1.5 CA through Rsense 1 is 1536 steps of a 10-bit converter: every code
// is clipped at 1024, from the first step on, and the gauge misses a third
// of the load.
TEST_F(AccuracyTest, OverloadedConverterClipsAndTheGaugeReadsHigh) {
  host.texts["inpsLoadDCbias"] = "1500";
  host.clickSimulate();
  const model::accuracy::Warning* w = warning(model::accuracy::WarningKind::ConverterClipped);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->timeS, 0);
  const model::accuracy::Figures f = host.tracker->figures();
  EXPECT_GT(f.maxErrorPct, 20);
  EXPECT_EQ(warning(model::accuracy::WarningKind::BelowOneStep), nullptr);
}

TEST_F(AccuracyTest, InternalErrorIsSummarisedOverTheCompletedBlocks) {
  // A sine of 1 mCA about no bias drives a step's charge negative.
  host.texts["inpsLoadMag"] = "1";
  host.texts["inpsLoadDCbias"] = "0";
  host.clickSimulate();
  EXPECT_EQ(host.tracker->end(), model::run::RunEnd::InternalError);
  EXPECT_EQ(host.tracker->errorMessage(), "internal error");
  EXPECT_EQ(host.tracker->figures().blocks, host.statusCalls);
  EXPECT_NE(warning(model::accuracy::WarningKind::InternalError), nullptr);
}

TEST_F(AccuracyTest, ErrorBeforeTheFirstBlockLeavesNoFigures) {
  host.texts["adcBits"] = "25";
  host.clickSimulate();
  EXPECT_EQ(host.tracker->end(), model::run::RunEnd::Error);
  EXPECT_EQ(host.tracker->figures().blocks, 0);
  EXPECT_NE(host.tracker->errorMessage().find("adcBits"), std::string::npos);
}

// A heavy load without the converter: the gauge's learn buffer is far too
// small for what it missed, and the offset it learns is meaningless.
TEST_F(AccuracyTest, LearnedOffsetOutsideZeroToOneIsWarned) {
  host.texts["inpsLoadDCbias"] = "1500";
  host.adc = false;
  host.clickSimulate();
  ASSERT_EQ(host.tracker->end(), model::run::RunEnd::Empty);
  const float learned = *host.tracker->figures().learnedOffset;
  EXPECT_FALSE(learned >= 0 && learned <= 1);
  EXPECT_NE(warning(model::accuracy::WarningKind::LearnedOffsetOutOfRange), nullptr);
}

// A run that never ends keeps a bounded number of samples: old ones are
// thinned, keeping the error's extreme and the last block, while the
// figures still count every block.
TEST(AccuracyTracker, SamplesOfALongRunStayBounded) {
  model::engine::Model model;
  model::engine::State& s = model.state;
  s.fullCharge = 3600;
  model::accuracy::Tracker tracker;
  tracker.start();
  const std::int64_t blocks = 3 * static_cast<std::int64_t>(model::accuracy::kMaxSamples) + 7;
  const std::int64_t spike = 12345;  // the block with the largest error
  for (std::int64_t b = 1; b <= blocks; ++b) {
    s.simTime = 600.0L * static_cast<long double>(b);
    // The gauge off by a little, once by much.
    s.ggDischarged = b == spike ? -900.0f : static_cast<float>(b % 7);
    tracker.blockEnded(s, {});
  }
  const std::vector<model::accuracy::Sample>& samples = tracker.samples();
  EXPECT_LE(samples.size(), model::accuracy::kMaxSamples);
  EXPECT_GT(samples.size(), model::accuracy::kMaxSamples / 4);
  EXPECT_EQ(samples.back().timeS, 600.0 * static_cast<double>(blocks));
  bool ordered = true;
  float largest = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i > 0) ordered = ordered && samples[i - 1].timeS < samples[i].timeS;
    largest = std::max(largest, std::fabs(samples[i].errorPct));
  }
  EXPECT_TRUE(ordered);
  const model::accuracy::Figures f = tracker.figures();
  EXPECT_EQ(f.blocks, blocks);
  EXPECT_EQ(f.maxErrorTimeS, 600.0L * spike);
  EXPECT_EQ(largest, static_cast<float>(f.maxAbsErrorPct));
}

// A run that ends before it starts (a setting it cannot read) leaves its
// error and no figures, not the figures of the run before.
TEST_F(AccuracyTest, ARunThatDidNotStartLeavesNoFigures) {
  host.pressStopAtPump(2);
  host.clickSimulate();
  ASSERT_EQ(host.tracker->figures().blocks, 2);
  host.texts["adcBits"] = "0";
  host.clickSimulate();
  EXPECT_EQ(host.tracker->end(), model::run::RunEnd::Error);
  EXPECT_EQ(host.tracker->figures().blocks, 0);
  EXPECT_TRUE(host.tracker->samples().empty());
  EXPECT_TRUE(host.tracker->warnings().empty());
}

TEST(AccuracyPlot, NiceCeilings) {
  const struct {
    long double value, ceiling;
  } cases[] = {{0.7L, 0.8L}, {1, 1}, {1.01L, 1.2L}, {11.39L, 12}, {81.8L, 100}, {0, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(plots::accuracyplot::niceCeiling(c.value), c.ceiling) << c.value;
}

TEST_F(AccuracyTest, PictureShowsBothTracesAndTheError) {
  host.pressStopAtPump(30);
  host.clickSimulate();
  raster::canvas::ImageCanvas image(760, 520);
  plots::accuracyplot::draw(image, 760, 520, *host.tracker, ".");
  int trueCell = 0, gauge = 0, error = 0;
  for (int y = 0; y < 520; ++y)
    for (int x = 60; x < 760; ++x) {
      trueCell += image.pixel(x, y) == plots::accuracyplot::kTrueColour;
      gauge += image.pixel(x, y) == plots::accuracyplot::kGaugeColour;
      error += image.pixel(x, y) == plots::accuracyplot::kErrorColour;
    }
  EXPECT_GT(trueCell, 0);
  EXPECT_GT(gauge, 0);
  EXPECT_GT(error, 0);
}

}  // namespace

namespace {

// Charge/discharge cycles: each true empty is paired with the gauge's
// reading in the same discharge. A table of block ends, each giving the
// true cell's and the gauge's charge (CA·s, of 3600); dischargedCharge and
// ggDischarged carry them.
TEST(AccuracyDischarges, PairsEachTrueEmptyWithTheGaugeInTheSameDischarge) {
  struct BlockState {
    long double stored;
    float estimate;
  };
  struct Expected {
    std::optional<long double> trueEmptyS, gaugeEmptyS, lateS;
  };
  const struct Case {
    const char* what;
    std::vector<BlockState> blocks;  // one per 600 s block end
    std::vector<Expected> discharges;
    const char* firstLine;  // the summary's line for the first discharge
  } cases[] = {
      {"gauge late in the first cycle, never empty in the second",
       {{1000, 1500}, {0, 800}, {0, 0}, {3000, 3000}, {0, 500}, {2000, 2500}},
       {{1200, 1800, 600}, {3000, std::nullopt, std::nullopt}},
       "discharge 1: true cell empty at day 0.01;  gauge reads empty at day 0.02 (0.01 days late)"},
      // Today's pairing took the second cycle's gauge empty for the first
      // cycle's true empty.
      {"gauge never empty in the first cycle, early in the second",
       {{0, 300}, {3000, 3000}, {200, 0}, {0, 0}},
       {{600, std::nullopt, std::nullopt}, {2400, 1800, -600}},
       "discharge 1: true cell empty at day 0.01;  gauge reads empty never in this discharge"},
      {"one discharge, as today",
       {{2000, 2000}, {0, 100}, {0, 0}},
       {{1200, 1800, 600}},
       "true cell empty at day 0.01;  gauge reads empty at day 0.02 (0.01 days late)"},
      {"one discharge, the gauge never empty",
       {{2000, 2000}, {0, 100}},
       {{1200, std::nullopt, std::nullopt}},
       "true cell empty at day 0.01;  gauge reads empty never"},
      {"no model empty",
       {{3000, 3000}, {2000, 2100}},
       {},
       "true cell empty not yet;  gauge reads empty never"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::engine::Model model;
    model::accuracy::Tracker tracker;
    tracker.start();
    model::engine::State& s = model.state;
    s.fullCharge = 3600;  // a full cell, as a run starts from
    for (const BlockState& b : c.blocks) {
      s.simTime += 600;
      s.dischargedCharge = s.fullCharge - b.stored;
      s.ggDischarged = static_cast<float>(s.fullCharge) - b.estimate;
      tracker.blockEnded(s, {});
    }
    tracker.finish(s, model::run::RunEnd::ScheduleEnded, "");
    const model::accuracy::Figures f = tracker.figures();
    ASSERT_EQ(f.discharges.size(), c.discharges.size());
    for (std::size_t i = 0; i < c.discharges.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(f.discharges[i].trueEmptyTimeS, c.discharges[i].trueEmptyS);
      EXPECT_EQ(f.discharges[i].gaugeEmptyTimeS, c.discharges[i].gaugeEmptyS);
      EXPECT_EQ(f.discharges[i].lateS(), c.discharges[i].lateS);
    }
    const std::vector<std::string> lines = model::accuracy::summaryLines(tracker, ".");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], c.firstLine);
    // Words, not tokens, and one unit word for the error.
    EXPECT_EQ(lines.back(), "run ended: the profile or protocol ended");
    EXPECT_EQ(lines[0].rfind("error in percentage points: largest ", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find(" percentage points ("), std::string::npos) << lines[1];
  }
}

}  // namespace
