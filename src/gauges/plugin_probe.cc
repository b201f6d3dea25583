/*
 * Starts and at once stops a plugin's backend, without giving it a sample, and words a failed
 * start as the probe's problem.
 */
#include "gauges/plugin_probe.h"

#include <memory>
#include <optional>

namespace gauges {

wire::Config probeConfig(const std::string& params) {
  wire::Config config;
  config.fullChargeCAs = 3600;
  config.samplePeriodS = 0.1;
  config.adcEnabled = 1;
  config.adcBits = 10;
  // Ten bits give 1024 codes, so the steps together span 1024 · 1/1024 = 1 CA.
  config.adcLsbCA = 1.0 / 1024;
  config.params = params;
  return config;
}

Probe probePlugin(const std::string& path, const std::string& params,
                  const PluginOptions& options) {
  const std::unique_ptr<Backend> backend =
      options.inProcess ? makeInProcessBackend(path) : makeIsolatedBackend(path, options);
  wire::Loaded loaded;
  const std::optional<Failure> failure = backend->start(probeConfig(params), loaded);
  // Stopped after a failed start too; the failure owns its text, which stays readable below.
  backend->stop();
  Probe probe{loaded.name, loaded.version, {}};
  if (failure) {
    switch (failure->end) {
      case GaugeEnd::Refused:
        probe.problem = "refused: " + failure->detail;
        break;
      case GaugeEnd::TimedOut:
        probe.problem = "timed out while loading: " + failure->detail;
        break;
      // Crashed, and any end without wording of its own.
      default:
        probe.problem = "crashed while loading: " + failure->detail;
        break;
    }
  }
  return probe;
}

}  // namespace gauges
