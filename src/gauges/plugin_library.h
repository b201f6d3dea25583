// A gauge plugin's shared library, opened and checked: the one exported
// entry function, its table's interface version and size, and the calls
// into it for a batch of samples. The child process (the gauge runner) and
// the in-process host use the same code, so that both refuse the same
// plugins and judge the same estimates invalid.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "gaugelab/gauge_plugin.h"
#include "gauges/wire.h"

namespace gauges {

// A plugin that this program cannot serve, with the reason.
class RefusedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why a table cannot be served, or empty when it can. hostAbi: the version
// this program serves (a parameter, so that a test can play an older host).
std::string tableProblem(const gaugelab_gauge_api* api, std::uint32_t hostAbi = GAUGELAB_GAUGE_ABI);

class PluginLibrary {
 public:
  // Opens the library and checks its table. Throws RefusedError.
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const gaugelab_gauge_api& api() const { return *api_; }
  std::string name() const { return api_->name; }
  std::string version() const { return api_->version; }

 private:
  void* handle_ = nullptr;
  const gaugelab_gauge_api* api_ = nullptr;
};

using SampleBatch = int (*)(void*, const gaugelab_gauge_sample*, std::size_t,
                            gaugelab_gauge_estimate*);
// The table's sample_batch, or null where the table has none (an older,
// shorter table, or a null entry).
SampleBatch sampleBatchOf(const gaugelab_gauge_api& api);

// One gauge of a plugin: created from a config, destroyed with the object.
class PluginInstance {
 public:
  // Throws RefusedError with the plugin's reason when create refuses.
  PluginInstance(const gaugelab_gauge_api& api, const wire::Config& config);
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  // Calls sample for each sub-sample of the stretches, in order, up to the
  // first that fails or gives an invalid estimate. `progress`, where given,
  // is set to index + 1 just before each call, so that a watcher knows
  // which sample a crash or a hang happened at. Where the plugin gives
  // sample_batch, the samples go over in batches instead, each failure and
  // progress told at a batch's first sample (an invalid estimate at its
  // last, the one estimate seen).
  wire::Estimates run(const wire::Stretch* stretches, std::size_t count,
                      volatile std::uint64_t* progress = nullptr);

 private:
  unsigned stretchTimes(const wire::Stretch& s, double* times);
  wire::Estimates runBatches(const wire::Stretch* stretches, std::size_t count,
                             volatile std::uint64_t* progress);

  const gaugelab_gauge_api& api_;
  SampleBatch batch_;
  void* gauge_ = nullptr;
  // The samples of a batch, formed here and handed over in one call.
  static constexpr std::size_t kBatchSamples = 1024;
  std::vector<gaugelab_gauge_sample> samples_;
  // (i·dt)/10 for sub-sample i of a step of length offsetsDt_.
  static constexpr unsigned kSubSamples = 10;  // a step's sub-samples
  long double offsets_[kSubSamples + 1] = {};
  long double offsetsDt_ = 0;
  bool offsetsValid_ = false;
};

// Whether an estimate of remaining charge can be taken: a finite number, 0
// or more.
inline bool validEstimate(double remainingCAs) {
  return remainingCAs >= 0 && remainingCAs <= 1.7976931348623157e308;
}

}  // namespace gauges
