// A firmware team's gauge, loaded from a plugin (see
// include/gaugelab/gauge_plugin.h), riding a run beside the built-in gauge:
// it is told the same sub-samples through the same converter, and its
// estimate at every block end is judged against the true cell by the same
// accuracy tracker as the built-in gauge's.
//
// By default the plugin runs in a child process (gaugelab-gauge-runner),
// fed in batches over a socket: a crash, an exit, an uncaught exception, a
// hang (no progress within the time limit), memory beyond the limit, output
// on standard output or standard error, a failed sample, and a NaN or
// negative estimate each end this gauge alone, with a message that names
// the gauge, the sample and the simulated time. The run, the true cell and
// the built-in gauge go on. In-process loading trades that isolation for
// speed (trusted code only): a crash there is the program's.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/accuracy.h"
#include "core/model/gauge.h"
#include "core/model/run.h"
#include "core/replay/trace.h"
#include "core/report/html_report.h"
#include "gauges/wire.h"

namespace gauges {

// How a plugin gauge ended.
enum class GaugeEnd {
  Ok,               // it followed the whole run
  Crashed,          // a signal, an exit, output, or a failed sample
  TimedOut,         // no progress within the time limit
  Refused,          // it could not be loaded or created, or its interface does not fit
  InvalidEstimate,  // a NaN, infinite or negative estimate
};
// "ok", "crashed", "timed_out", "refused", "invalid_estimate".
std::string_view endName(GaugeEnd end);

// What a host is told while it waits for a plugin in a child process.
struct Waiting {
  std::string_view gauge;              // the plugin's name
  std::optional<std::uint64_t> index;  // the sample the plugin is at, where known
  std::optional<double> timeS;         // that sample's simulated time (s)
};

struct PluginOptions {
  bool inProcess = false;
  long double timeoutS = 10;                                // without progress
  std::uint64_t memoryLimitBytes = std::uint64_t{1} << 30;  // 0: none
  // The runner executable; empty: gaugelab-gauge-runner beside this
  // program's executable.
  std::string runnerPath;
  long double capacityAh = 0;  // the cell's capacity, 0 when not given
  // Stretches sent to the child at once (a block of a steady load is 600).
  std::size_t batchStretches = 2048;
  // Collect each block end's estimate before the run goes on, rather than
  // at the next block end: for a host that shows it at once (a trace's
  // columns). The figures are the same either way.
  bool waitAtBlockEnds = false;
  // Called while a plugin in a child process is waited for, after every
  // short poll that found no reply yet (a few tens of times a second): a
  // desktop dispatches its events here, so that its windows answer while a
  // plugin is slow or hangs. A reason returned gives the wait up at once:
  // the child is killed and the gauge ends, timed out, at the sample it had
  // reached, with the reason as the message's detail. None: the wait goes on
  // until the time limit. (A plugin loaded in-process cannot be waited for
  // this way: its call is the host's.)
  std::function<std::optional<std::string>(const Waiting&)> whileWaiting;
  // Hand the samples over by the plugin's sample_batch where it gives one;
  // false: by sample alone (the figures are the same either way).
  bool sampleBatches = true;
};

// A failure of the plugin, as a backend finds it.
struct Failure {
  GaugeEnd end = GaugeEnd::Crashed;
  std::optional<std::uint64_t> index;  // the sample it happened at, where known
  std::string detail;                  // "SIGSEGV", "no progress in 10 s"
};

// The failure a batch's reply tells of, or none.
std::optional<Failure> failureOf(const wire::Estimates& estimates);

class PluginInstance;

// Where the plugin runs: in a child process or in this one.
class Backend {
 public:
  virtual ~Backend() = default;
  // Loads the plugin and creates its gauge; the plugin's name and version.
  // Each call below returns a failure, or none.
  virtual std::optional<Failure> start(const wire::Config& config, wire::Loaded& loaded) = 0;
  virtual std::optional<Failure> take(const wire::Stretch& stretch) = 0;
  // Ends a batch at a block end: hands over the samples given since the
  // last batch, without waiting for the plugin (in a child process, the
  // run goes on while the plugin works).
  virtual std::optional<Failure> endBatch() = 0;
  // The estimate at the end of the oldest batch not yet collected, once the
  // plugin has taken every sample of it; waits for it.
  virtual std::optional<Failure> collect(wire::Estimates& last) = 0;
  // Destroys the gauge (and ends the child).
  virtual void stop() = 0;
  // The simulated time of a sample in a batch not yet collected, or in the
  // one collected last.
  virtual std::optional<double> timeOf(std::uint64_t index) const = 0;
  // The plugin's instance where it runs in this process, told each stretch
  // at once instead of through take; null in a child process. It lives
  // until stop.
  virtual PluginInstance* inProcessInstance() { return nullptr; }
};

std::unique_ptr<Backend> makeInProcessBackend(const std::string& path);
std::unique_ptr<Backend> makeIsolatedBackend(const std::string& path, const PluginOptions& options);

class PluginGauge final : public model::run::Gauge {
 public:
  PluginGauge(std::string path, std::string params, PluginOptions options);
  ~PluginGauge() override;

  void runStarted(const model::engine::State& state) override;
  void subSample(const model::run::GaugeSample& sample) override;
  void subSamples(const model::run::GaugeSamples& samples) override;
  void subSampleStretches(const model::run::GaugeSamples* stretches, std::size_t count) override {
    for (std::size_t k = 0; k < count; ++k) subSamples(stretches[k]);
  }
  void blockEnded(const model::engine::State& state, const model::run::BlockEnd& block) override;
  // A plugin is told the temperature as its sensor reads it.
  bool readsSensorOnly() const override { return true; }
  // After the run, however it ended: the samples still held are given, the
  // gauge is destroyed and the figures finished.
  void runEnded(const model::engine::State& state, model::run::RunEnd end,
                std::string_view message);

  // The plugin's name (the file's name until it has loaded) and version.
  const std::string& name() const { return name_; }
  const std::string& version() const { return version_; }
  const std::string& path() const { return path_; }
  const std::string& params() const { return params_; }
  const PluginOptions& options() const { return options_; }
  GaugeEnd end() const { return end_; }
  // Empty unless the gauge failed.
  const std::string& errorMessage() const { return errorMessage_; }
  const model::accuracy::Tracker& tracker() const { return tracker_; }
  // The estimate at the last block end collected (CA·s) and the error
  // there (% of the full charge); none before the first block end or once
  // it failed. Up to date at every block end with waitAtBlockEnds.
  std::optional<long double> blockEndEstimate() const { return blockEndEstimate_; }
  std::optional<long double> blockEndErrorPct() const { return blockEndError_; }

 private:
  bool start(bool adc);
  void startStretch(const model::run::GaugeSamples& samples, std::uint16_t count,
                    double temperature, wire::Stretch& s);
  void handOver();
  void stopBackend();
  void collectBlocks(std::size_t keep);
  void fail(const Failure& failure);
  bool running() const { return backend_ != nullptr; }

  std::string path_;
  std::string params_;
  PluginOptions options_;
  std::string name_;
  std::string version_;
  wire::Config config_;
  bool started_ = false;
  std::unique_ptr<Backend> backend_;
  // The backend's instance in this process, or null.
  PluginInstance* direct_ = nullptr;
  GaugeEnd end_ = GaugeEnd::Ok;
  std::string errorMessage_;
  model::accuracy::Tracker tracker_;
  model::run::Converter converter_;
  long double rSense_ = 1;
  double lsbCA_ = 0;
  std::uint64_t nextIndex_ = 0;
  // The stretch of sub-samples being gathered, not yet handed over.
  wire::Stretch stretch_{};
  bool stretchOpen_ = false;
  bool stretchAdc_ = false;
  // The last current's code, formed once for a run of equal currents.
  long double codeCurrent_ = 0;
  std::int32_t code_ = 0;
  double codeCurrentCA_ = 0;  // code_ · the converter's step
  bool codeKnown_ = false;
  // Block ends whose estimate is not yet collected, with the state the
  // accuracy is judged by.
  struct PendingBlock {
    model::engine::State state;
    model::run::BlockEnd block;
  };
  std::deque<PendingBlock> pending_;
  std::optional<long double> blockEndEstimate_;
  std::optional<long double> blockEndError_;
};

// The plugins after a run as the reports give them: name, version, file and
// its SHA-256, how each ended and its figures (whose tracker stays the
// plugin's).
std::vector<report::html_report::PluginGauge> pluginReports(
    const std::vector<std::unique_ptr<PluginGauge>>& plugins);

// The trace's columns for the plugins: NAME_gauge_soc_pct and
// NAME_error_pct at the last block end, named after each plugin's file (the
// header is written before the plugins load; a name given twice gets the
// plugin's place in the list after it). `state` is the run's, whose full
// charge the estimates are shares of; both stay the caller's.
replay::trace::ExtraColumns traceColumns(const std::vector<std::unique_ptr<PluginGauge>>& plugins,
                                         const model::engine::State& state);

}  // namespace gauges
