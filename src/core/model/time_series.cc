#include "core/model/time_series.h"

#include <algorithm>
#include <cmath>

namespace model::time_series {

ThinnedSeries::ThinnedSeries(std::size_t maxBuckets, double firstWidthS)
    : maxBuckets_(std::max<std::size_t>(maxBuckets, 2)),
      firstWidthS_(firstWidthS > 0 ? firstWidthS : 1),
      widthS_(firstWidthS_) {}

void ThinnedSeries::clear() {
  buckets_.clear();
  widthS_ = firstWidthS_;
}

std::int64_t ThinnedSeries::indexOf(double timeS) const {
  return static_cast<std::int64_t>(std::floor(timeS / widthS_));
}

void ThinnedSeries::add(double timeS, float value) {
  // A time that is not a number has no place on a time axis.
  if (!std::isfinite(timeS)) return;
  const Point p{timeS, value};
  // Most values fall in the last bucket: two comparisons, no division.
  if (!buckets_.empty() &&
      ((timeS >= lastStartS_ && timeS < lastEndS_) || buckets_.back().index == indexOf(timeS))) {
    Bucket& b = buckets_.back();
    if (value < b.low.value) b.low = p;
    if (value > b.high.value) b.high = p;
    b.last = p;
    return;
  }
  // Coarsening may leave the new time in the last bucket.
  while (buckets_.size() >= maxBuckets_) {
    coarsen();
    if (buckets_.back().index == indexOf(timeS)) {
      add(timeS, value);
      return;
    }
  }
  buckets_.push_back({indexOf(timeS), p, p, p, p});
  noteLastBucket();
}

void ThinnedSeries::noteLastBucket() {
  const auto index = static_cast<double>(buckets_.back().index);
  lastStartS_ = index * widthS_;
  lastEndS_ = (index + 1) * widthS_;
}

void ThinnedSeries::coarsen() {
  widthS_ *= 2;
  std::vector<Bucket> merged;
  merged.reserve(buckets_.size() / 2 + 1);
  for (const Bucket& b : buckets_) {
    // Arithmetic shift: the floor of half, also before time zero.
    const std::int64_t index = b.index >> 1;
    if (merged.empty() || merged.back().index != index) {
      merged.push_back(b);
      merged.back().index = index;
      continue;
    }
    Bucket& m = merged.back();
    if (b.low.value < m.low.value) m.low = b.low;
    if (b.high.value > m.high.value) m.high = b.high;
    m.last = b.last;
  }
  buckets_ = std::move(merged);
  noteLastBucket();
}

std::vector<Point> ThinnedSeries::points() const {
  std::vector<Point> out;
  out.reserve(buckets_.size() * 4);
  for (const Bucket& b : buckets_) {
    Point inner[] = {b.low, b.high};
    if (inner[1].timeS < inner[0].timeS) std::swap(inner[0], inner[1]);
    for (const Point& p : {b.first, inner[0], inner[1], b.last})
      if (out.empty() || p.timeS != out.back().timeS || p.value != out.back().value)
        out.push_back(p);
  }
  return out;
}

}  // namespace model::time_series
