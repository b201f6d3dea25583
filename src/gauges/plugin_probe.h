// A look at a gauge plugin before a run: its name and version, and whether
// it takes the parameter text, read by loading it once, as a run would (in
// a process of its own unless options say otherwise), creating its gauge
// from a nominal config and destroying it again. A plugin that cannot be
// served, or whose create refuses, is told with the reason; nothing of it
// stays loaded.
#pragma once

#include <string>

#include "gauges/plugin_gauge.h"

namespace gauges {

struct Probe {
  std::string name;     // empty when the plugin did not load
  std::string version;  // likewise
  // Why the plugin would not ride a run ("the plugin's table is of
  // interface version 2, ..."); empty when it would.
  std::string problem;
};

// The config a probe creates the gauge with: the cell of the program's
// start (a full charge of 1 CA for an hour), the run's sample period and
// the 10-bit converter behind a sense resistor of 1 V/CA.
wire::Config probeConfig(const std::string& params);

Probe probePlugin(const std::string& path, const std::string& params, const PluginOptions& options);

}  // namespace gauges
