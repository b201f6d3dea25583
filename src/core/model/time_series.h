// A quantity over a run's time kept for drawing, bounded however long the
// run goes on: values fall into buckets of time, and each bucket keeps its
// first, lowest, highest and last value with their times, so a drawing
// thinned from it loses no peak. Buckets start `firstWidthS` wide; when
// their number reaches the cap, neighbours merge in pairs and the width
// doubles. A never-ending run therefore costs at most the cap's memory,
// and an 80-day run at one value a second still keeps buckets of a few
// hundred seconds, finer than a picture's pixel columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace model::time_series {

struct Point {
  double timeS;  // simulated time, s
  float value;
};

class ThinnedSeries {
 public:
  static constexpr std::size_t kDefaultMaxBuckets = 8192;

  explicit ThinnedSeries(std::size_t maxBuckets = kDefaultMaxBuckets, double firstWidthS = 1);

  void clear();
  // Values are added in time order (a run's time only grows).
  void add(double timeS, float value);

  bool empty() const { return buckets_.empty(); }
  std::size_t bucketCount() const { return buckets_.size(); }
  double bucketWidthS() const { return widthS_; }

  // The kept points in time order: per bucket its first, lowest, highest
  // and last value, each once.
  std::vector<Point> points() const;

 private:
  struct Bucket {
    std::int64_t index;  // floor(time / width)
    Point first, low, high, last;
  };
  std::int64_t indexOf(double timeS) const;
  void coarsen();
  void noteLastBucket();

  std::size_t maxBuckets_;
  double firstWidthS_;
  double widthS_;
  std::vector<Bucket> buckets_;
  double lastStartS_ = 0, lastEndS_ = 0;  // the last bucket's time span, s
};

}  // namespace model::time_series
