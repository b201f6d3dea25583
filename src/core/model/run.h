// The recharge/discharge run: the program's main loop. It reads the run's
// settings, resets the true cell and the gauge, then simulates one second at
// a time (ten gauge sub-samples per step, groups of up to ten steps, blocks
// of 600 s) until the run ends (RunEnd): the true cell is empty, Stop is
// pressed, a profile or protocol has ended, the built-in load's step charge
// is negative ("internal error"), or a setting or a calculation raises an
// error. Only an empty cell ends it with the gauge's learned self-discharge
// offset proposed.
//
// The run meets its surroundings only through RunHost: the control window
// implements it in the desktop program, the command-line tool and the tests
// implement it headlessly. Errors (a setting that is not a number, a
// floating-point fault) propagate out of btnSimulClick as exceptions, with
// whatever was stored before them left in place. The built-in gauge's
// arithmetic is in builtin_gauge.h, behind the same seam (gauge.h) as any
// further gauge a run carries.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/gauge.h"
#include "core/model/model.h"
#include "core/model/settings.h"
#include "core/model/stimulus.h"
#include "core/numeric/numeric.h"

namespace model::run {

// How a run ended.
enum class RunEnd {
  Empty,          // the true cell is empty: the offset is learned
  Stopped,        // Stop was pressed
  ScheduleEnded,  // the profile's last row, or the protocol's last step
  InternalError,  // a negative step charge from the built-in generators
  Error,          // a setting or a calculation raised an error (only told to
                  // the host: the run raises the error on)
};

// What the gauge did in a block that its figures after the accounting no
// longer show.
struct BlockEnd {
  float counted = 0;  // CA·s the gauge counted in the block (ggAccum before booking)
  bool adc = false;   // the converter was on for the block
  // A converter code reached full scale, where every larger current reads
  // the same, and the start of the first step where it did.
  bool clipped = false;
  long double clipTimeS = 0;  // s
};

class RunHost {
 public:
  virtual ~RunHost() = default;

  // The text of one of the control window's edit boxes.
  virtual std::string text(settings::Key key) = 0;
  // The state of a check box read at run start (inpsSchmitt, chkRandomFreq).
  virtual bool checked(settings::Key key) = 0;
  // The two check boxes read anew at every gauge sub-sample.
  virtual bool adcChecked() = 0;         // "simulate 10bit ADC error"
  virtual bool efficiencyChecked() = 0;  // "include Temp+rate efficiency"
  // The locale's decimal separator for reading and writing numbers.
  virtual std::string_view decimalSeparator() = 0;

  // Processes all pending messages; other handlers (Stop, a nested run, the
  // plots, the dialog) run from here.
  virtual void processMessages() = 0;
  // Asked within a single step that reads a great many rows of a dense log,
  // where messages cannot be processed: whether Stop is wanted now, by what
  // a host can tell without running any handler (a signal's flag). A yes
  // gives the step up and ends the run as Stop does.
  virtual bool stopWithinStep() { return false; }
  virtual void graphInit() = 0;
  virtual void graphPoint() = 0;
  virtual void showStatus() = 0;
  // A modal message with one OK button; returns when dismissed.
  virtual void showMessage(std::string_view text) = 0;
  // Writes the text of the inpsOfs edit box.
  virtual void setOfsText(const std::string& text) = 0;

  // Observers of the run, for hosts that follow the gauge's accuracy; they
  // must not change the engine's state. runStarted: the settings are read
  // and the state is reset, before graphInit. blockEnded: after every
  // block's accounting, before showStatus. runEnded: once, however the run
  // ended, with the error's message for Error and InternalError (an error
  // is raised on after it).
  virtual void runStarted() {}
  virtual void blockEnded(const BlockEnd& /*block*/) {}
  virtual void runEnded(RunEnd /*end*/, std::string_view /*message*/) {}
};

// Follows the true cell second by second, for drawings finer than the
// block ends: told after every simulated step with the state as the step
// left it (its charge booked, simTime at the step's end; the self-discharge
// and trickle are booked at the block's end, the temperature may still be
// pending). It must not change the state.
class StepObserver {
 public:
  virtual ~StepObserver() = default;
  virtual void stepEnded(const engine::State& s) = 0;
};

// The settings a run reads at its start, in that order.
inline constexpr std::array<settings::Key, 13> kRunSettings{{
    settings::Key::inpsLoadPeriod,
    settings::Key::inpsLoadMag,
    settings::Key::inpsLoadDCbias,
    settings::Key::inpsTempFreq,
    settings::Key::inpsTempMag,
    settings::Key::inpsTempDC,
    settings::Key::inpsSchmitt,
    settings::Key::inpsSchmittTh,
    settings::Key::inpsTrickleCurr,
    settings::Key::inpsOfs,
    settings::Key::inpsDays,
    settings::Key::inpsRsense,
    settings::Key::chkRandomFreq,
}};

// The gauge's converter, read after the 13: resolution, offset and gain
// error (the settings table states the model).
inline constexpr std::array<settings::Key, 3> kGaugeHardwareSettings{{
    settings::Key::adcBits,
    settings::Key::adcOffset,
    settings::Key::adcGainPct,
}};

inline constexpr int kMinAdcBits = 1;
inline constexpr int kMaxAdcBits = 24;

// A setting the model cannot take (a converter resolution out of range).
class SettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Where the cell model does not hold: a discharge step whose efficiency is
// at or below zero would charge the cell instead of discharging it (the
// rate factor reaches 0 at 10 CA, the temperature factor at about −44 °C for
// 1 CA). The division by it is refused as a calculation's fault, division
// by zero at exactly 0, an invalid operation below, and the run ends with it
// as with any such fault, before the step is booked.
class ModelRangeError : public numeric::FloatingPointError {
 public:
  ModelRangeError(long double efficiency, const std::string& message)
      : FloatingPointError(
            efficiency == 0 ? numeric::FpFault::DivisionByZero : numeric::FpFault::InvalidOperation,
            message) {}
};

// The converter resolution for the value of adcBits' text: a whole number
// from 1 to 24. Throws SettingError naming the text otherwise.
std::int32_t adcBitsFrom(long double value, std::string_view text);

// How a run is driven beyond its settings.
struct RunOptions {
  // Fast paths on, or everything evaluated in full (to compare the two).
  stimulus::Evaluation evaluation = stimulus::Evaluation::Fast;
  // What the cell is exposed to; null for the built-in generators, set up
  // from the run's settings.
  stimulus::Stimulus* stimulus = nullptr;
  // The fraction of a charge the true cell stores, where a schedule charges
  // it (chargeEfficiencyPct / 100).
  long double chargeEfficiency = 1;
  // Gauges that follow the run beside the built-in one (they stay the
  // caller's); each is told every sub-sample and every block end.
  std::vector<Gauge*> gauges{};
  // Told after every step; none by default (it stays the caller's).
  StepObserver* stepObserver = nullptr;
};

// The text that says why a run ended, for the listing area and the tool.
std::string_view runEndText(RunEnd end);

// The run, start to end, on the model's state; Stop is the model's
// stopRequested, which another thread may set.
RunEnd btnSimulClick(engine::Model& model, RunHost& host, const RunOptions& options = {});
// Stop: sets the model's stopRequested and nothing else.
inline void btnSimStopClick(engine::Model& model) {
  model.stopRequested = true;
}

}  // namespace model::run
