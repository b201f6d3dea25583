// The seam between the run and a gas gauge: what a gauge is told at every
// one of its sub-samples and at the end of every block. The built-in gauge
// (single-precision charge counting through the simulated converter, with
// the efficiency correction and the self-discharge estimate) implements it
// (builtin_gauge.h); the run drives its own copy of it directly, with the
// fast paths that give its bits. A further gauge (a firmware team's model,
// or the built-in one on figures of its own) is attached to a run through
// this interface and follows the same cell beside it without touching the
// step.
//
// A gauge sees every sub-sample, also those whose built-in counting the run
// takes in one (a steady load), in order and with the current the plain
// evaluation forms. It must not change the model's state.
//
// Units as in the engine: current in CA (positive is discharge), time in s,
// temperature in °C.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/model/engine.h"
#include "core/model/run_caches.h"
#include "core/numeric/numeric.h"

namespace model::run {

struct BlockEnd;

// The gauge's converter as the engine's hardware settings describe it: the
// code for a current I is trunc(I·Rsense·2^bits·(1 + gain/100) + offset),
// clipped at full scale (2^bits itself, not one less), with no lower limit.
// The built-in gauge and every further gauge read their codes from here, so
// that they measure the same.
struct Converter {
  std::int32_t fullScaleCode = kAdcFullScale;
  long double fullScale = kAdcFullScale;
  long double gainFactor = 1;  // 1 + gain/100
  long double offset = 0;      // converter steps
  // The specified 10-bit converter without errors: the code is formed as it
  // always was, and the run's fast paths built for it apply.
  bool nominal = true;

  static Converter ofState(const engine::State& s) {
    using numeric::Ext;
    Converter m;
    m.fullScaleCode = std::int32_t{1} << s.adcBits;
    m.fullScale = static_cast<long double>(m.fullScaleCode);
    m.gainFactor = (Ext(1) + Ext(s.adcGainPct) / 100).value();
    m.offset = s.adcOffset;
    m.nominal = s.adcBits == 10 && s.adcGainPct == 0 && s.adcOffset == 0;
    return m;
  }

  // The code for `current` (CA) through a sense resistor of rSense (V/CA).
  // The gain and offset errors act on the analogue value, before it is cut
  // to a whole step. A current whose product is out of the 64-bit range
  // raises the invalid-operation error.
  std::int32_t code(long double current, long double rSense) const {
    using numeric::Ext;
    if (nominal) return clippedCode(numeric::truncToInt64((Ext(current) * rSense) * 1024));
    return std::min(saturateToInt32(numeric::truncToInt64(
                        (((Ext(current) * rSense) * fullScale) * gainFactor) + offset)),
                    fullScaleCode);
  }
};

// One measurement of the gauge: the current it measures, at the end of
// tenth `index` of the step that starts at stepStart.
struct GaugeSample {
  long double time = 0;         // s: stepStart + (index·dt)/10
  long double stepStart = 0;    // s
  long double dt = 0;           // s: the step's length; a sub-sample spans dt/10
  int index = 0;                // 1 … 10
  long double current = 0;      // CA: the load current plus the trickle current
  long double temperature = 0;  // °C: the step's temperature
  bool adc = false;             // "simulate 10bit ADC error" for this block
  bool efficiency = false;      // "include Temp+rate efficiency" for this block
};

// Sub-samples first … last (from 1) of the step that starts at stepStart,
// all measuring the same current at the step's temperature: what a steady
// load gives a whole step, a held load a stretch of it. A gauge that takes
// a stretch at once is spared forming every sample.
struct GaugeSamples {
  long double stepStart = 0;    // s
  long double dt = 0;           // s: the step's length
  int first = 1;                // 1 … 10
  int last = 1;                 // first … 10
  long double current = 0;      // CA: the load current plus the trickle current
  long double temperature = 0;  // °C: the step's temperature (see readsSensorOnly)
  bool adc = false;
  bool efficiency = false;
  // °C: what a single-precision temperature sensor reads, the step's
  // temperature rounded to single.
  float sensorTemperature = 0;

  // Sub-sample `index` (first … last) alone. Its time is the end of tenth
  // `index` of the step, formed in extended precision as the run forms it.
  GaugeSample at(int index) const {
    using numeric::Ext;
    return {(Ext(stepStart) + (Ext(index) * dt) / 10).value(),
            stepStart,
            dt,
            index,
            current,
            temperature,
            adc,
            efficiency};
  }
};

class Gauge {
 public:
  virtual ~Gauge() = default;
  // The run has read its settings and reset the cell to full.
  virtual void runStarted(const engine::State& /*state*/) {}
  // Every sub-sample of every step, in order.
  virtual void subSample(const GaugeSample& sample) = 0;
  // A stretch of a step's sub-samples at one current, in order. By default
  // each is told alone.
  virtual void subSamples(const GaugeSamples& samples) {
    for (int i = samples.first; i <= samples.last; ++i) subSample(samples.at(i));
  }
  // Several stretches, in order; they may span several steps. By default
  // each is told alone. The run tells a gauge stretches in this way or one
  // by one, as it finds cheaper; a gauge sees the same either way.
  virtual void subSampleStretches(const GaugeSamples* stretches, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) subSamples(stretches[k]);
  }
  // True for a gauge that reads the temperature only as a single-precision
  // sensor does (GaugeSamples::sensorTemperature). When every gauge of a run
  // does, the run may spare forming the step's temperature in extended, and
  // GaugeSamples::temperature then holds the sensor's reading.
  virtual bool readsSensorOnly() const { return false; }
  // After the block's accounting; `state` holds the true cell and the
  // built-in gauge as they stand then (the step's temperature included).
  virtual void blockEnded(const engine::State& state, const BlockEnd& block) = 0;
};

}  // namespace model::run
