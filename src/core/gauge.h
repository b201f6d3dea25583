// The seam between the run and a gas gauge: what a gauge is told at every
// one of its sub-samples and at the end of every block. The built-in gauge
// (single-precision charge counting through the simulated converter, with
// the efficiency correction and the self-discharge estimate) is computed by
// the run itself, with the fast paths that give its bits; a further gauge
// (a firmware team's model) is attached to a run through this interface and
// follows the same cell beside it without touching the step.
//
// A gauge sees every sub-sample, also those whose built-in counting the run
// takes in one (a steady load), in order and with the current the plain
// evaluation forms. It must not change the model's state.
//
// Units as in the engine: current in CA (positive is discharge), time in s,
// temperature in °C.
#pragma once

#include "core/engine.h"

namespace run {

struct BlockEnd;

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

class Gauge {
 public:
  virtual ~Gauge() = default;
  // The run has read its settings and reset the cell to full.
  virtual void runStarted(const engine::State& /*state*/) {}
  // Every sub-sample of every step, in order.
  virtual void subSample(const GaugeSample& sample) = 0;
  // After the block's accounting; `state` holds the true cell and the
  // built-in gauge as they stand then (the step's temperature included).
  virtual void blockEnded(const engine::State& state, const BlockEnd& block) = 0;
};

}  // namespace run
