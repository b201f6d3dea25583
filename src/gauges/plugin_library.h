// A gauge plugin's shared library, opened and checked: the one exported
// entry function, its table's interface version and size, and the calls
// into it for a batch of samples. The child process (the gauge runner) and
// the in-process host use the same code, so that both refuse the same
// plugins and judge the same estimates invalid.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/numeric/numeric.h"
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
// Samples reach it in batches: the stretches added, up to the end of the
// batch. A batch's estimates are those after its last sample taken (the
// last before that while it has taken none), and its failure, if any.
class PluginInstance {
 public:
  // Throws RefusedError with the plugin's reason when create refuses.
  // `progress`, where given, is set to index + 1 just before each call of
  // the plugin, so that a watcher knows which sample a crash or a hang
  // happened at.
  PluginInstance(const gaugelab_gauge_api& api, const wire::Config& config,
                 volatile std::uint64_t* progress = nullptr);
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  // Adds a stretch's sub-samples to the batch. Where the plugin gives
  // sample_batch they are gathered and handed over kBatchSamples at a time
  // (each failure and progress told at a batch's first sample, an invalid
  // estimate at its last, the one estimate seen); otherwise sample is
  // called for each at once. False once the gauge has failed in this batch:
  // nothing further reaches it, and the batch's estimates tell the failure.
  // Inline: it is called for every stretch, and the gathering is short.
  bool add(const wire::Stretch& s) {
    if (!batch_ || failed_) return addOneByOne(s);
    const wire::StretchTimes::Span span = wire::StretchTimes::spanOf(s);
    // The period of the last step length, compared by its bytes: the
    // stretch was written a moment ago (see StretchTimes).
    if (!numeric::sameValue(s.dt, periodDt_)) newPeriod(s);
    if (held_ + span.count > kBatchSamples && !handOver()) return false;
    gaugelab_gauge_sample* const in = samples_.data() + held_;
    held_ += span.count;
    // A whole second's times are formed as they are written.
    double start = 0;
    if (const double* fraction = times_.fractionsFrom(s, span, start)) {
      writeSamples(in, s, span.count, period_, [&](unsigned j) { return start + fraction[j]; });
      return true;
    }
    double times[wire::StretchTimes::kSubSamples];
    times_.formInFull(s, span, times);
    writeSamples(in, s, span.count, period_, [&](unsigned j) { return times[j]; });
    return true;
  }
  // Hands over what is gathered and ends the batch: its estimates.
  wire::Estimates endBatch();
  // One whole batch: the stretches added, then ended.
  wire::Estimates run(const wire::Stretch* stretches, std::size_t count);

  // The time of a sample of the calls made last, where it is one of them:
  // where a failure found there happened.
  std::optional<double> timeOf(std::uint64_t index) const;

 private:
  bool addOneByOne(const wire::Stretch& s);
  void newPeriod(const wire::Stretch& s);
  bool handOver();

  // The samples of a stretch, written as three pairs of 8-byte words each
  // (index and time, period and code, current and temperature): every field
  // but the size, which was set once, in three stores instead of six. Each
  // word holds its field's bytes as they lie in memory, so the layout alone
  // matters, which the assertions pin down.
  template <typename TimeOf>
  static void writeSamples(gaugelab_gauge_sample* in, const wire::Stretch& s, unsigned n,
                           double period, TimeOf timeOf) {
    using Words = std::uint64_t __attribute__((vector_size(16)));
    using Sample = gaugelab_gauge_sample;
    static_assert(offsetof(Sample, time_s) == offsetof(Sample, index) + 8 &&
                  offsetof(Sample, dt_s) == offsetof(Sample, index) + 16 &&
                  offsetof(Sample, adc_code) == offsetof(Sample, index) + 24 &&
                  offsetof(Sample, current_CA) == offsetof(Sample, index) + 32 &&
                  offsetof(Sample, temperature_C) == offsetof(Sample, index) + 40 &&
                  sizeof(Sample) == offsetof(Sample, index) + 48);
    // The code, then the padding after it as zeros.
    std::uint64_t codeWord = 0;
    std::memcpy(&codeWord, &s.adcCode, sizeof s.adcCode);
    const Words periodAndCode = {std::bit_cast<std::uint64_t>(period), codeWord};
    const Words measured = {std::bit_cast<std::uint64_t>(s.currentCA),
                            std::bit_cast<std::uint64_t>(s.temperatureC)};
    char* at = reinterpret_cast<char*>(in) + offsetof(Sample, index);
    for (unsigned j = 0; j < n; ++j, at += sizeof(Sample)) {
      const Words indexAndTime = {s.firstIndex + j, std::bit_cast<std::uint64_t>(timeOf(j))};
      std::memcpy(at, &indexAndTime, sizeof indexAndTime);
      std::memcpy(at + 16, &periodAndCode, sizeof periodAndCode);
      std::memcpy(at + 32, &measured, sizeof measured);
    }
  }

  const gaugelab_gauge_api& api_;
  SampleBatch batch_;
  void* gauge_ = nullptr;
  volatile std::uint64_t* progress_;
  wire::Estimates result_;
  bool failed_ = false;
  // The samples gathered for sample_batch, or the one handed to sample.
  static constexpr std::size_t kBatchSamples = 1024;
  std::vector<gaugelab_gauge_sample> samples_;
  std::size_t held_ = 0;
  // How many of samples_, from the first, the plugin's last call took.
  std::size_t called_ = 0;
  wire::StretchTimes times_;
  // The time between sub-samples of steps of length periodDt_ (a NaN
  // first, which no step length matches by its bytes).
  long double periodDt_ = std::numeric_limits<long double>::quiet_NaN();
  double period_ = 0;
};

// Whether an estimate of remaining charge can be taken: a finite number, 0
// or more.
inline bool validEstimate(double remainingCAs) {
  return remainingCAs >= 0 && remainingCAs <= 1.7976931348623157e308;
}

}  // namespace gauges
