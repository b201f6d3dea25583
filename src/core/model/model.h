// One simulation: everything a run, the plots and the fit change, in one
// object owned by its caller and passed explicitly to every call that reads
// or writes it. The desktop program keeps one for its lifetime, so that what
// one run leaves (the learned offset, the random generator's seed, the
// plot's parameters) is what the next one starts from; the command-line
// tool, a study's scenario and a test each make their own. Two models share
// nothing, so two simulations may run side by side on two threads.
//
// A default-constructed Model is the program at start: the engine's state
// at start, no graph scales yet, Stop not pressed.
#pragma once

#include <atomic>

#include "core/model/engine.h"

namespace model::engine {

// The time graph's scales, written by graphInit and read by graphPoint; zero
// until the first graphInit.
struct GraphScales {
  long double graphScaleX = 0;        // pixels per second
  long double graphScaleTemp = 0;     // pixels per °C
  long double graphScaleCharge = 0;   // pixels per CA·s
  long double graphScaleCurrent = 0;  // pixels per CA
};

struct Model {
  State state;
  GraphScales graphScales;
  // Set by Stop (from any thread), cleared when a run starts, tested after
  // every block.
  std::atomic<bool> stopRequested{false};

  Model() = default;
  // A copy is a second simulation starting where this one stands.
  Model(const Model& other)
      : state(other.state),
        graphScales(other.graphScales),
        stopRequested(other.stopRequested.load()) {}
  Model& operator=(const Model& other) {
    state = other.state;
    graphScales = other.graphScales;
    stopRequested = other.stopRequested.load();
    return *this;
  }
};

}  // namespace model::engine
