// The built-in gas gauge: charge counting in single precision through the
// simulated converter, the efficiency correction of each counted charge, the
// block's bookings of the count and of the self-discharge estimate, and the
// offset it learns from an empty cell. Its figures are the model state's gg*
// fields, which the listing shows.
//
// It stands behind the run's gauge seam (run::Gauge). The run drives the
// one whose figures the listing shows directly, through the calls below,
// with the fast paths that give its bits without forming every sub-sample:
// a steady current counted in one, a converter code decided from the step's
// end phase, the memo and tables of recent measurements. Attached to a run
// as a further gauge (the constructor without caches), it follows the same
// cell on a state of its own through the seam's calls alone, evaluating
// everything in full, and gives the same figures.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "core/model/engine.h"
#include "core/model/gauge.h"
#include "core/model/run.h"
#include "core/numeric/numeric.h"

namespace model::run {

class RunCaches;

// The two check boxes the gauge reads. They belong to the control window and
// change only when it processes messages, so the run reads them after every
// pump and they hold for the whole block that follows.
struct LiveChecks {
  bool adc = false;
  bool efficiency = false;
};

// The gauge's measurement, taken apart: the converter's code is a pure
// function of the current, the counted charge of the converter's mean (or of
// the current without the converter), and the efficiency correction of that
// charge and of the temperature, which the correction ignores where the
// temperature factor is 1 (above the reference temperature, or at a small
// current). The sense resistor, dt and the law's parameters stay fixed
// within a block. A steady load repeats every stage; a sine load through the
// converter mostly repeats the last two.
struct GaugeMemo {
  bool codeValid = false;
  long double codeCurrent = 0;
  std::int32_t code = 0;

  bool chargeValid = false;
  bool chargeAdc = false;
  std::int32_t chargeMean = 0;
  long double chargeCurrent = 0;
  long double charge = 0;

  bool correctionValid = false;
  long double correctionCharge = 0;
  bool anyTemperature = false;
  float correctionTemperature = 0;
  long double corrected = 0;
};

// Behind the gauge's last measurement (GaugeMemo), a schedule's run keeps a
// few more: a measured load wanders over a handful of converter codes, so
// the means of consecutive sub-samples move among a few values, each with
// its charge and its efficiency correction. Each entry holds the result for
// its inputs, with the sense resistor, dt, the converter and the law's
// parameters as the block found them; an evaluation that raised an error
// leaves no entry.
struct GaugeTables {
  struct MeanCharge {
    bool valid = false;
    std::int32_t mean = 0;
    long double charge = 0;
  };
  struct Correction {
    bool valid = false;
    long double charge = 0;
    bool anyTemperature = false;
    float temperature = 0;
    long double corrected = 0;
  };
  static constexpr std::size_t kSlots = 16;
  std::array<MeanCharge, kSlots> meanCharges{};
  std::array<Correction, kSlots> corrections{};

  // The slot of a mean: its low bits.
  MeanCharge& chargeFor(std::int32_t mean) {
    return meanCharges[static_cast<std::uint32_t>(mean) % kSlots];
  }
  // The slot of a charge: a mix of its significand's bits.
  Correction& correctionFor(long double charge) {
    std::uint64_t significand = 0;
    std::memcpy(&significand, &charge, sizeof significand);  // x87: the significand first
    return corrections[(significand * 0x9E3779B97F4A7C15u) >> 60];
  }
};

class BuiltInGauge final : public Gauge {
 public:
  // The run's own gauge, on the model's state: caches and stimulus are the
  // run's (whether fast paths apply, and a step temperature whose
  // evaluation is deferred); schedule: the stimulus may charge the cell.
  BuiltInGauge(engine::State& state, RunCaches& caches, stimulus::Stimulus& stimulus,
               bool schedule);
  // A further gauge on a state of its own, taken from the model at every
  // run's start; everything evaluated in full.
  explicit BuiltInGauge(bool schedule);

  // The seam, for a gauge attached beside the run's own.
  void runStarted(const engine::State& state) override;
  void subSample(const GaugeSample& sample) override;
  void blockEnded(const engine::State& state, const BlockEnd& block) override;

  // The gauge's figures: the model's state for the run's own gauge.
  const engine::State& state() const { return *s_; }

  // The block's start (and a pump within it): the check boxes as they now
  // stand and the converter from the settings. keepClip: a pump within the
  // block, after which the block's first full-scale code still counts.
  void startBlock(LiveChecks checks, bool keepClip = false);
  const LiveChecks& checks() const { return checks_; }
  bool nominalConverter() const { return converter_.nominal; }

  // One measurement at the current in state().current, counted into the
  // block's accumulator. knownCode: the converter's code for that current,
  // where it has been decided already.
  void measure(const std::int32_t* knownCode = nullptr);
  // `count` measurements at the current in state().current, the
  // temperature the same for all. A measurement that leaves the
  // converter's previous code as it found it leaves every input of the
  // next one unchanged, so in a fast run the rest only count the same
  // charge again: one by one (a step's few), or InOne by the settled
  // increment (accumulateRepeatedly: a held segment's many).
  enum class Repeat { OneByOne, InOne };
  void measureAtOneCurrent(int count, Repeat repeat);

  // What the gauge did in the block, before its bookings.
  BlockEnd blockEnd() const { return {s_->ggAccum, checks_.adc, fullScaleSeen_, fullScaleTime_}; }
  // The block's bookings, in the order the run interleaves them with the
  // true cell's: the count, then (after the cell's self-discharge) the
  // self-discharge estimate and the learn buffer for the day, then (after
  // the trickle) the reset to full at the end of a charge.
  void bookCount();
  void bookSelfDischarge(numeric::Ext days);
  void resetAboveFull();
  // The offset with which the self-discharge estimate would have covered
  // exactly the charge the gauge failed to count (learnedOfs); the run
  // proposes it and then makes it the gauge's.
  float learnOffset();

 private:
  bool fast() const;
  void settleTemperature();
  // By reference: the current has just been stored in the state, and a
  // copy on the stack would read its ten bytes back in two pieces, which
  // the processor cannot forward from the store.
  std::int32_t converterCode(const long double& current);
  void countCharge(const std::int32_t* knownCode);
  void countMeanFromTable(std::int32_t mean);
  bool recallCorrection(float temperature, bool anyTemperature);
  void keepCorrection();
  void correctForEfficiency();
  void countSameChargeAgain(int n);

  engine::State own_;  // the attached gauge's figures
  engine::State* s_;
  RunCaches* caches_ = nullptr;             // null: everything in full
  stimulus::Stimulus* stimulus_ = nullptr;  // settles a deferred temperature
  bool schedule_;
  LiveChecks checks_;
  Converter converter_;  // the converter as the block found it (gauge.h)
  GaugeMemo memo_;
  GaugeTables tables_;  // used by a schedule's run only
  // The first code at full scale in the block under way, for the host.
  bool fullScaleSeen_ = false;
  long double fullScaleTime_ = 0;
  bool blockUnderWay_ = false;  // the attached gauge: a sub-sample since the block began
};

}  // namespace model::run
