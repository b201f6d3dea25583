#include "core/model/schedule.h"

#include <stdexcept>

#include "core/numeric/numeric.h"

namespace model::schedule {

using numeric::Ext;

Cursor::Cursor(SegmentSource& source, bool repeat) : source_(source), repeat_(repeat) {}

bool Cursor::endsAtOrBefore(long double t) const {
  return segment_.until == SegmentEnd::AtTime && segment_.end <= t;
}

void Cursor::advance() {
  // Only a segment with a time for its end is ever left behind.
  const long double start = started_ ? segment_.end : 0;
  Segment next;
  if (!source_.next(start, next)) {
    if (!repeat_) {
      finished_ = true;
      return;
    }
    source_.rewind();
    if (!source_.next(start, next)) {
      finished_ = true;
      return;
    }
  }
  segment_ = next;
  started_ = true;
  ++segmentsRead_;
}

void Cursor::advanceTo(long double t) {
  if (!started_ && !finished_) advance();
  while (!finished_ && endsAtOrBefore(t)) advance();
}

bool Cursor::endedAt(long double t) {
  advanceTo(t);
  return finished_;
}

StepStimulus Cursor::step(long double t, long double dt, long double stepEnd,
                          std::span<const long double> sampleTimes) {
  StepStimulus out;
  step(t, dt, stepEnd, sampleTimes, out);
  return out;
}

void Cursor::step(long double t, long double dt, long double stepEnd,
                  std::span<const long double> sampleTimes, StepStimulus& out) {
  const std::size_t samples = sampleTimes.size();
  if (samples > kMaxSamples) throw std::invalid_argument("too many sample times");
  advanceTo(t);
  if (finished_) {
    out = StepStimulus{};
    return;
  }
  out.hasTemperature = segment_.hasTemperature;
  out.temperature = segment_.temperature;

  std::size_t sample = 0;
  bool whole = true;  // the step lies inside one segment so far
  Ext charge = 0;
  long double pieceStart = t;
  std::int64_t untilPoll = kSegmentsPerPoll;
  while (!finished_) {
    const long double current = segment_.current;
    if (segment_.until != SegmentEnd::AtTime) {
      for (; sample < samples; ++sample) out.current[sample] = current;
    } else {
      // The samples before the segment's end; no value is a NaN.
      const long double end = segment_.end;
      for (; sample < samples && sampleTimes[sample] < end; ++sample)
        out.current[sample] = current;
    }
    if (!endsAtOrBefore(stepEnd) || segment_.end == stepEnd) {
      // The last piece of the step. A step inside one segment is
      // current × dt: the bits of a constant load.
      if (whole) {
        charge = Ext(current) * dt;
      } else {
        charge = charge + Ext(current) * (Ext(stepEnd) - pieceStart);
      }
      break;
    }
    charge = charge + Ext(current) * (Ext(segment_.end) - pieceStart);
    whole = false;
    pieceStart = segment_.end;
    advance();
    if (--untilPoll == 0) {
      untilPoll = kSegmentsPerPoll;
      if (poll_ && poll_()) throw StepInterrupted{};
    }
  }
  out.charge = charge.value();
  // Samples at or after the end of the piece just booked: at the step's end,
  // where the next segment may already hold.
  for (; sample < samples; ++sample) {
    advanceTo(sampleTimes[sample]);
    out.current[sample] = finished_ ? 0 : segment_.current;
  }
  for (; sample < kMaxSamples; ++sample) out.current[sample] = 0;
}

long double Cursor::valueAt(long double t) {
  advanceTo(t);
  return finished_ ? 0 : segment_.current;
}

bool Cursor::cellState(long double t, bool empty, bool full) {
  if (finished_ || !started_) return false;
  if ((segment_.until == SegmentEnd::UntilEmpty && empty) ||
      (segment_.until == SegmentEnd::UntilFull && full)) {
    segment_.until = SegmentEnd::AtTime;
    segment_.end = t;
    return true;
  }
  return false;
}

}  // namespace model::schedule
