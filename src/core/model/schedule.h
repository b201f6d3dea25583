// The stimulus of a measured log or a test procedure, as a run consumes it.
//
// A load profile (a CSV log) and a protocol (steps such as "discharge at
// 0.5 C for 2 h") both come down to the same thing: a sequence of segments,
// each holding a current and optionally a temperature from the end of the
// previous segment until its own end, which is a time or a condition of the
// cell (empty, full). A SegmentSource hands out the segments one at a time,
// so a log of any length is never held in memory; a Cursor walks them in
// step with the run.
//
// Sample and hold: a segment's values hold from its start (inclusive) to its
// end (exclusive), so a value at exactly a boundary is the later segment's.
// A step's charge is the exact sum of current × duration over the pieces of
// the segments it spans, in order; a step inside one segment gives
// current × dt with no other rounding, the same bits as a constant load.
//
// Units: current in CA (positive discharges), charge in CA·s, time in s,
// temperature in °C. Arithmetic raises numeric's floating-point errors.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace model::schedule {

enum class SegmentEnd {
  AtTime,      // at `end`
  UntilEmpty,  // at the end of the first step after which the cell is empty
  UntilFull,   // likewise, full
};

struct Segment {
  SegmentEnd until = SegmentEnd::AtTime;
  long double end = 0;       // s, absolute; for SegmentEnd::AtTime
  long double current = 0;   // CA, positive discharges
  bool hasTemperature = false;
  long double temperature = 0;  // °C
};

class SegmentSource {
 public:
  virtual ~SegmentSource() = default;
  // The next segment; it starts at `start`, the end of the previous one (0
  // for the first). False after the last. May throw the source's read error.
  virtual bool next(long double start, Segment& segment) = 0;
  // Back to the first segment, to loop the stimulus.
  virtual void rewind() = 0;
};

// °C: no log or procedure can hold a cell colder than this.
inline constexpr long double kAbsoluteZero = -273.15L;

inline constexpr int kMaxSamples = 10;

// What a step of the run sees of the stimulus.
struct StepStimulus {
  long double charge = 0;  // CA·s over the step
  // CA at each sample time; 0 past the end of the stimulus.
  std::array<long double, kMaxSamples> current{};
  // At the step's start; false where the segment has no temperature.
  bool hasTemperature = false;
  long double temperature = 0;  // °C
};

// Thrown from within a step when the cursor's interrupt poll asks for the
// step to be given up: the step is not taken.
struct StepInterrupted {};

// Walks a source forward in time. Holds one segment: memory stays the same
// whatever the length of the log and whatever the number of segments a
// single step spans.
class Cursor {
 public:
  // repeat: loop the source from its first segment when it runs out.
  Cursor(SegmentSource& source, bool repeat);

  // True when the stimulus has no segment at time t: the run ends there.
  bool endedAt(long double t);

  // The step from t to stepEnd (= t + dt as the run forms it), its charge
  // integrated piecewise, and the values held at each of the sample times
  // (ascending, within the step, at most kMaxSamples). Times must not go
  // backwards from one call to the next. A stimulus that ends inside the
  // step contributes nothing after its end.
  StepStimulus step(long double t, long double dt, long double stepEnd,
                    std::span<const long double> sampleTimes);
  // The same into `out`, which every step of a run reuses.
  void step(long double t, long double dt, long double stepEnd,
            std::span<const long double> sampleTimes, StepStimulus& out);

  // The current held at time t, no earlier than the cursor stands; 0 past
  // the end of the stimulus.
  long double valueAt(long double t);

  // After a step that ended at t: ends an until-segment whose condition the
  // cell meets, so the next segment starts at t. True when it ended one.
  bool cellState(long double t, bool empty, bool full);

  // How many segments have been taken from the source so far.
  std::int64_t segmentsRead() const { return segmentsRead_; }

  // A step that spans a great many segments (a dense log, many rows to the
  // second) asks `poll` after every kSegmentsPerPoll of them whether to give
  // the step up, and throws StepInterrupted when it says so. Empty: never.
  static constexpr std::int64_t kSegmentsPerPoll = std::int64_t{1} << 18;
  void setInterruptPoll(std::function<bool()> poll) { poll_ = std::move(poll); }

 private:
  // Makes the held segment the one covering t (or finishes).
  void advanceTo(long double t);
  void advance();
  bool endsAtOrBefore(long double t) const;

  SegmentSource& source_;
  bool repeat_;
  bool started_ = false;
  bool finished_ = false;
  std::int64_t segmentsRead_ = 0;
  Segment segment_;
  std::function<bool()> poll_;
};

}  // namespace model::schedule
