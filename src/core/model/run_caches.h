// The run's fast paths: what it remembers between sub-samples and steps to
// skip work that would give the same bits. Each cache holds the inputs of a
// stage of the measurement and its result; where the inputs repeat bit for
// bit, so does the result, and no error can arise that did not arise the
// first time. Promises of the stimulus (a steady load, a temperature above
// the efficiency law's reference, a plain sine load) let whole stages be
// skipped for a block.
//
// The built-in gauge keeps its own memo of its last measurements (see
// builtin_gauge.h). Everything here is forgotten in one place, startBlock, at the start of
// every block: a pump runs before each block, and whatever ran in it (a
// nested run above all) may have changed any setting. A run with
// Evaluation::Full keeps nothing and plans nothing, so that the two can be
// compared.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "core/model/engine.h"
#include "core/model/stimulus.h"

namespace model::run {

// Steps of a group, groups of a block, sub-samples of a step.
inline constexpr int kStepsPerGroup = 10;
inline constexpr int kGroupsPerBlock = 60;
inline constexpr int kSubSamples = 10;

// The converter's full-scale code: 10 bits, and the limit is 1024, not 1023.
inline constexpr std::int32_t kAdcFullScale = 1024;

// The converter has no defined behaviour for a code or a sum of two codes
// outside the int32 range (absurd currents or sense resistors). We saturate
// to the int32 range instead of keeping the low 32 bits, so that a huge
// current can never come out as a code of the opposite sign.
inline std::int32_t saturateToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The converter's code for a truncated product: clipped at full scale, no
// lower limit.
inline std::int32_t clippedCode(std::int64_t truncated) {
  return std::min(saturateToInt32(truncated), kAdcFullScale);
}

// The gauge's accumulator after n more additions of the same sub-sample
// charge, each formed in extended and rounded to single:
// accumulator ← single(charge + accumulator), as the plain evaluation
// repeats it, stopping early where an addition leaves it unchanged. The
// same bits, and an overflow raised at the same addition with the
// accumulator left as it stood before it. See run_caches.cc for why a run
// of equal steps may be taken in one.
void accumulateRepeatedly(float& accumulator, long double charge, int n);

// The step's charge corrected by the true cell's efficiency, for a step
// charge whose correction does not depend on the temperature.
struct StepMemo {
  bool valid = false;
  long double charge = 0;
  long double corrected = 0;
};

// A steady load gives the same measured current and the same step charge at
// every step of a block whose times the stimulus has promised it for: the
// first step's current and charge serve every later step.
struct SteadyBlock {
  bool enabled = false;
  bool haveCurrent = false;
  bool haveCharge = false;
  long double current = 0;
  long double charge = 0;
};

// The sine and cosine parts of the converter's product for one step, from
// the values of its end phase.
struct ConverterStep {
  long double sinePart = 0;
  long double cosinePart = 0;
};

// A sine load read through the converter. The converter keeps only the
// truncation of (current·rSense)·1024, so the sine of a sub-sample's phase
// is needed exactly only where that product lies next to a whole number.
// Elsewhere the sine follows from the sine and cosine of the step's end
// phase, which the load's charge has evaluated, and of the sub-sample's
// offset from it, by the angle-sum formula; the error of that is far below
// the margin allowed for it, and the code is that of the approximate
// product. The true current of such a sub-sample is formed only if an error
// arises after it; the step's last sub-sample, on the end phase, sets it
// exactly.
struct ConverterBlock {
  bool enabled = false;
  long double angularFrequency = 0;  // 2π·loadFreq, as the generator forms it
  long double magnitude = 0;         // the load sine's amplitude, CA
  // sin and cos of the angular frequency times (i·dt)/10 − dt, i = 1 … 9:
  // the sub-samples' offsets from the end phase.
  std::array<long double, kSubSamples> sinOffset{};
  std::array<long double, kSubSamples> cosOffset{};
  long double scale = 0;        // rSense·1024
  long double biasProduct = 0;  // (bias + trickle for dt)·rSense·1024
  long double margin = 0;       // bound on the error of the approximate product
  std::int64_t truncated = 0;   // the last truncation decided, a first guess for the next

  // Sets up the plan for the block ahead where nothing in forming a
  // sub-sample's current or its product with the sense resistor can
  // overflow: a plain sine load up to the block's end, and a current whose
  // largest magnitude times rSense·1024 stays far below 2^62.
  void plan(const engine::State& s, stimulus::Stimulus& stimulus, long double blockEnd);
  // The step's sine and cosine parts; false where the stimulus's last
  // evaluated phase is not the step's end.
  bool prepareStep(const engine::State& s, const stimulus::Stimulus& stimulus,
                   ConverterStep& step) const;
  // The converter's code of sub-sample i (1 … 9) by the angle-sum formula,
  // or false where the sub-sample's current must be evaluated in full.
  bool codeFromEndPhase(const ConverterStep& step, int i, std::int32_t& code);
};

// The temperature of the step under way where its evaluation is deferred.
// Within a block whose temperatures all lie above the efficiency law's
// reference temperature and cannot raise an error, the step itself never
// needs the value: the efficiency factors are 1 whatever it is. Only the
// graph point, the block's bookings, a message and an error read it, so the
// step draws its random frequency factor (which must advance as before) and
// the sine is evaluated only when one of them is about to look.
struct PendingTemperature {
  bool pending = false;
  long double time = 0;
  stimulus::TemperatureDraw draw;
};

class RunCaches {
 public:
  // state: the run's, which the block's plans read and a deferred
  // temperature is written into.
  RunCaches(engine::State& state, stimulus::Evaluation evaluation)
      : fast(evaluation == stimulus::Evaluation::Fast), state_(state) {}

  // Forgets everything and plans the block ahead, which starts at simTime
  // and takes at most 600 steps of dt.
  void startBlock(stimulus::Stimulus& stimulus, bool adc);

  // Writes a deferred temperature into the state before anything reads it.
  void settleTemperature(stimulus::Stimulus& stimulus) {
    if (!pendingTemperature.pending) return;
    pendingTemperature.pending = false;
    state_.temperature = stimulus.temperature(pendingTemperature.time, pendingTemperature.draw);
  }

  const bool fast;
  StepMemo step;
  SteadyBlock steady;
  ConverterBlock converter;
  bool temperatureDeferred = false;
  PendingTemperature pendingTemperature;

 private:
  engine::State& state_;
};

}  // namespace model::run
