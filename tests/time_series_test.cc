#include "core/model/time_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using model::time_series::Point;
using model::time_series::ThinnedSeries;

std::vector<std::pair<double, float>> pairsOf(const std::vector<Point>& points) {
  std::vector<std::pair<double, float>> out;
  for (const Point& p : points) out.emplace_back(p.timeS, p.value);
  return out;
}

// With room for two buckets, nine seconds merge into buckets of 8 s: the
// first of them keeps its first, lowest, highest and last value and drops
// the four in between.
TEST(ThinnedSeries, MergingKeepsFirstExtremesAndLast) {
  ThinnedSeries series(2);
  const float values[] = {5, 1, 9, 3, 7, 2, 8, 4, 6};
  for (int t = 0; t < 9; ++t) series.add(t, values[t]);
  EXPECT_EQ(series.bucketWidthS(), 8);
  EXPECT_EQ(series.bucketCount(), 2u);
  const std::vector<std::pair<double, float>> expected{{0, 5}, {1, 1}, {2, 9}, {7, 4}, {8, 6}};
  EXPECT_EQ(pairsOf(series.points()), expected);

  // A new run starts again at one-second buckets.
  series.clear();
  EXPECT_TRUE(series.empty());
  series.add(0, 1);
  series.add(1, 2);
  EXPECT_EQ(series.bucketWidthS(), 1);
  EXPECT_EQ(pairsOf(series.points()), (std::vector<std::pair<double, float>>{{0, 1}, {1, 2}}));
}

// Eighty days at a value a second stay within the cap, in time order, and
// a one-second spike and a one-second dip anywhere in them are kept, as
// are the run's first and last value.
TEST(ThinnedSeries, EightyDaysStayBoundedAndKeepEveryPeak) {
  ThinnedSeries series;
  constexpr std::int64_t kSeconds = 80 * 86400;
  constexpr std::int64_t kSpikeS = 3'000'017, kDipS = 6'543'211;
  for (std::int64_t t = 0; t <= kSeconds; ++t) {
    float v = 50 + 10 * static_cast<float>(std::sin(static_cast<double>(t) / 5000));
    if (t == kSpikeS) v = 150;
    if (t == kDipS) v = -40;
    series.add(static_cast<double>(t), v);
  }
  EXPECT_LE(series.bucketCount(), ThinnedSeries::kDefaultMaxBuckets);
  EXPECT_GT(series.bucketCount(), ThinnedSeries::kDefaultMaxBuckets / 2);
  const std::vector<Point> points = series.points();
  EXPECT_LE(points.size(), 4 * ThinnedSeries::kDefaultMaxBuckets);
  EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                             [](const Point& a, const Point& b) { return a.timeS < b.timeS; }));
  const auto has = [&](double t, float v) {
    return std::any_of(points.begin(), points.end(),
                       [&](const Point& p) { return p.timeS == t && p.value == v; });
  };
  EXPECT_TRUE(has(kSpikeS, 150));
  EXPECT_TRUE(has(kDipS, -40));
  EXPECT_EQ(points.front().timeS, 0);
  EXPECT_EQ(points.back().timeS, kSeconds);
}

}  // namespace
