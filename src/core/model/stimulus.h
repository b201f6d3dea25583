// What the cell and the gauge are exposed to: the load current, the load's
// charge over a step and the temperature. The run asks a Stimulus for them
// and does not know where they come from; the built-in generators (a sine or
// square-wave load and a sine temperature, read from the engine's settings)
// are one implementation, and a measured profile can be another.
//
// A stimulus may also make promises about a stretch of time (that the load
// stays steady, that the temperature stays above a threshold, that the load
// is a plain sine). The run's fast paths rely on them to skip work without
// changing a single bit; a stimulus that promises nothing is evaluated in
// full at every sub-sample and step. Each promise, where given, must hold to
// the bit, errors included: a generator that would raise a floating-point
// error somewhere in the stretch must not promise anything about it.
//
// Units as in the engine: current in CA, charge in CA·s, time in s,
// temperature in °C.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/model/engine.h"
#include "core/numeric/bounded_sine.h"

namespace model::stimulus {

// Whether the shortcuts that give the same bits are taken, or everything is
// evaluated in full (to compare the two).
enum class Evaluation { Fast, Full };

// The part of a step's temperature that must happen at the step's start (a
// random draw advances the generator), kept so that the value itself can be
// formed later, or not at all.
struct TemperatureDraw {
  std::int32_t factor = 0;
};

// A step's temperature asked for after the step: its time and its draw.
struct TemperatureQuery {
  long double time = 0;  // s
  TemperatureDraw draw;
};

// A load that is a plain sine over a stretch of time:
// current(t) = sin(angularFrequency·t)·magnitude + bias, the phase formed as
// the product angularFrequency·t, and finite.
// A load phase with its sine and cosine.
struct PhaseValues {
  long double phase = 0;
  long double sin = 0;
  long double cos = 0;
};

// The load currents of a step's ten sub-samples, in order.
inline constexpr int kSubSamplesPerStep = 10;
using SubSampleLoads = std::array<long double, kSubSamplesPerStep>;

struct SineLoad {
  long double angularFrequency = 0;  // rad/s
  long double magnitude = 0;         // CA
  long double bias = 0;              // CA
};

class Stimulus {
 public:
  virtual ~Stimulus() = default;

  // The load current at time t.
  virtual long double loadCurrent(long double t) = 0;
  // The charge the load draws over the step from t to t + dt.
  virtual long double stepCharge(long double t, long double dt) = 0;
  // A step's temperature in two parts: the draw at its start, and the value
  // at time t for that draw.
  virtual TemperatureDraw drawTemperature() = 0;
  virtual long double temperature(long double t, TemperatureDraw draw) = 0;
  // What a single-precision temperature sensor reads at time t for that
  // draw: the step's temperature rounded to single, with the same bits as
  // rounding temperature(t, draw), which a stimulus may find without
  // forming it in full. Called only where temperature raises nothing.
  virtual float temperatureReading(long double t, TemperatureDraw draw) {
    return static_cast<float>(temperature(t, draw));
  }
  // The readings of several steps at once, each as temperatureReading gives
  // it, for a stimulus that forms them faster together. Called only where
  // temperature raises nothing at any of them.
  virtual void temperatureReadings(const TemperatureQuery* queries, std::size_t count,
                                   float* readings) {
    for (std::size_t k = 0; k < count; ++k)
      readings[k] = temperatureReading(queries[k].time, queries[k].draw);
  }

  // ---- Promises for the fast paths; the defaults promise nothing ----------
  // loadCurrent gives the same bits and raises nothing at every time from 0
  // up to t.
  virtual bool loadSteadyUpTo(long double /*t*/) { return false; }
  // The load current at each of the ten sub-samples of the step that starts
  // at t (the end of tenth i, t + (i·dt)/10 as the run forms it), where the
  // stimulus holds them already: the bits loadCurrent gives at those times,
  // with nothing raised, and forming the times raises nothing either. Null
  // where it does not hold them.
  virtual const SubSampleLoads* subSampleLoads(long double /*t*/, long double /*dt*/) {
    return nullptr;
  }
  // So do loadCurrent and stepCharge(·, dt), for every step start up to t.
  virtual bool steadyUpTo(long double /*t*/, long double /*dt*/) { return false; }
  // temperature raises nothing at any time from 0 up to t and lies, in
  // extended and in single precision, above the threshold.
  virtual bool temperatureStaysAbove(long double /*threshold*/, long double /*t*/) { return false; }
  // The load as a plain sine at every time from 0 up to t, where it is one.
  virtual std::optional<SineLoad> sineLoadUpTo(long double /*t*/) { return std::nullopt; }
  // The last load phase whose sine and cosine were both evaluated, with the
  // two values; null when there is none.
  virtual const PhaseValues* lastLoadPhase() const { return nullptr; }

  // ---- A schedule (a load profile or a protocol); the defaults are the
  // built-in generators', which run until the cell is empty and never
  // charge it -------------------------------------------------------------
  // True for a schedule: a negative step charge then charges the cell
  // (the built-in generators end the run with "internal error"), and the
  // two calls below are made at every step.
  virtual bool followsSchedule() const { return false; }
  // True when the stimulus has nothing for time t: the run ends there.
  virtual bool endedAt(long double /*t*/) { return false; }
  // After each step, ending at t, the true cell's state: lets a step that
  // waits for the cell end. Returns whether the empty cell ends the run.
  virtual bool cellState(long double /*t*/, bool empty, bool /*full*/) { return empty; }
  // How many pieces of the stimulus (a schedule's segments) have been read
  // so far: the run's measure of work that simulated time does not show.
  virtual std::int64_t piecesRead() const { return 0; }
  // For a stimulus whose single step may read a great many pieces: asked
  // within such a step whether to give it up (schedule::StepInterrupted).
  virtual void setInterruptPoll(std::function<bool()> /*poll*/) {}
};

// The built-in generators, reading their settings from the given state at
// every call (a nested run may change them between two blocks); the random
// temperature frequency advances the state's seed.
class BuiltInGenerators final : public Stimulus {
 public:
  explicit BuiltInGenerators(engine::State& state, Evaluation evaluation = Evaluation::Fast)
      : state_(&state), fast_(evaluation == Evaluation::Fast) {}

  long double loadCurrent(long double t) override;
  long double stepCharge(long double t, long double dt) override;
  TemperatureDraw drawTemperature() override;
  long double temperature(long double t, TemperatureDraw draw) override;
  float temperatureReading(long double t, TemperatureDraw draw) override;
  void temperatureReadings(const TemperatureQuery* queries, std::size_t count,
                           float* readings) override;

  bool loadSteadyUpTo(long double t) override;
  bool steadyUpTo(long double t, long double dt) override;
  bool temperatureStaysAbove(long double threshold, long double t) override;
  std::optional<SineLoad> sineLoadUpTo(long double t) override;
  const PhaseValues* lastLoadPhase() const override;

  // The load's sine before the square-wave shaping.
  long double loadLevel(long double t);

 private:
  bool sineVanishes(long double magnitude, long double offset) const;
  bool loadIsSteady() const;
  bool isMemoized(numeric::Ext phase) const;
  numeric::Ext loadSin(numeric::Ext phase) const;
  numeric::Ext loadCos(numeric::Ext phase) const;
  numeric::Ext loadCosAndKeep(numeric::Ext phase);
  // An infinite error where no bound is known.
  numeric::bounded_sine::Estimate temperatureSine(long double omega, long double t,
                                                TemperatureDraw draw);
  // The temperature's phase as temperature forms it, from omega = 2π·tempFreq,
  // without its checks: nothing raises where a reading is asked for.
  static long double temperaturePhase(long double omega, const TemperatureQuery& query);
  // magnitude and dc: tempMag and tempDC rounded to double.
  static std::optional<float> readingOf(const numeric::bounded_sine::Estimate& sine,
                                        double magnitude, double dc);

  engine::State* state_;  // the run's, never null
  bool fast_;
  // The sine and cosine of the load's last end-of-step phase. The next step
  // starts at that phase, and the step's last gauge sub-sample lies on it,
  // so each is looked up here instead of evaluated again. Keyed on the
  // phase's bits, it holds the values the functions give for that argument.
  bool phaseValid_ = false;
  PhaseValues phase_;
};

}  // namespace model::stimulus
