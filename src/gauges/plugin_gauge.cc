/*
 * Feeds a run's sub-samples to a plugin through a backend and judges its estimates at block ends.
 * runStarted() resets all state, but the backend is made only at the first sub-sample. In this
 * process each stretch goes straight to the plugin; otherwise equal neighbours are merged in
 * stretch_ and handed over when something changes. Each block end closes a batch and joins
 * pending_, and collectBlocks() pairs the replies with these entries in order. Whichever step
 * fails, fail() words the message and stops the backend; runEnded() drains what is left.
 */
#include "gauges/plugin_gauge.h"

#include <charconv>
#include <cmath>
#include <filesystem>

#include "core/model/engine.h"
#include "core/model/run_caches.h"
#include "core/numeric/numeric.h"
#include "core/text/file_digest.h"
#include "gauges/plugin_library.h"

namespace gauges {

namespace {

using numeric::Ext;

// A run's sample period: a sub-sample spans a tenth of the step.
double samplePeriod(long double dt) {
  return static_cast<double>((Ext(dt) / model::run::kSubSamples).value());
}

}  // namespace

// Both backends turn their estimates into a failure here, so a bad sample reads the same whether
// the plugin ran in this process or in a child.
std::optional<Failure> failureOf(const wire::Estimates& e) {
  switch (e.status) {
    case wire::BatchStatus::Ok:
      return std::nullopt;
    case wire::BatchStatus::SampleFailed:
      return Failure{GaugeEnd::Crashed, e.failedIndex,
                     "sample returned " + std::to_string(e.returned)};
    case wire::BatchStatus::InvalidEstimate: {
      char text[64];
      // to_chars writes no terminating NUL, so the text is taken only up to result.ptr. The
      // shortest form of a double fits easily in 64 characters.
      const auto result = std::to_chars(text, text + sizeof text, e.remainingCAs);
      // A NaN's sign says nothing.
      return Failure{
          GaugeEnd::InvalidEstimate, e.failedIndex,
          "remaining_CAs is " +
              (std::isnan(e.remainingCAs) ? std::string("nan") : std::string(text, result.ptr))};
    }
  }
  return Failure{GaugeEnd::Crashed, e.failedIndex, "an unknown batch status"};
}

std::string_view endName(GaugeEnd end) {
  switch (end) {
    case GaugeEnd::Ok:
      return "ok";
    case GaugeEnd::Crashed:
      return "crashed";
    case GaugeEnd::TimedOut:
      return "timed_out";
    case GaugeEnd::Refused:
      return "refused";
    case GaugeEnd::InvalidEstimate:
      return "invalid_estimate";
  }
  return "unknown";
}

// name_ starts as the file name, so that a plugin that never loads can still be named in a
// message. It is formed from path_, because path has been moved from by then; path_ must stay
// declared before name_.
PluginGauge::PluginGauge(std::string path, std::string params, PluginOptions options)
    : path_(std::move(path)),
      params_(std::move(params)),
      options_(std::move(options)),
      name_(std::filesystem::path(path_).filename().string()) {}

PluginGauge::~PluginGauge() {
  if (backend_) backend_->stop();
}

// direct_ points into the backend and is cleared before the backend goes. A second call finds
// backend_ null and does nothing.
void PluginGauge::stopBackend() {
  direct_ = nullptr;
  if (backend_) backend_->stop();
  backend_.reset();
}

void PluginGauge::runStarted(const model::engine::State& state) {
  stopBackend();
  end_ = GaugeEnd::Ok;
  errorMessage_.clear();
  tracker_.start();
  nextIndex_ = 0;
  pending_.clear();
  stretchOpen_ = false;
  // The new run may have another converter or sense resistor, so a code kept from the last run
  // must not be reused, even for an equal current.
  codeKnown_ = false;
  blockEndEstimate_.reset();
  blockEndError_.reset();
  converter_ = model::run::Converter::ofState(state);
  rSense_ = state.rSense;
  // Plain arithmetic: a sense resistor of 0 gives an infinite step here
  // rather than an error of the run.
  lsbCA_ = static_cast<double>(1.0L / (rSense_ * converter_.fullScale));

  config_ = {};
  config_.fullChargeCAs = static_cast<double>(state.fullCharge);
  config_.capacityAh = static_cast<double>(options_.capacityAh);
  config_.samplePeriodS = samplePeriod(state.dt);
  config_.adcBits = static_cast<std::uint32_t>(state.adcBits);
  config_.adcLsbCA = lsbCA_;
  config_.params = params_;
  config_.sampleBatches = options_.sampleBatches ? 1 : 0;
  // Makes the first sub-sample call start(), which fills in the one setting not known here,
  // adcEnabled.
  started_ = false;
}

// The gauge is created at the run's first sub-sample, which tells whether
// the converter is on.
bool PluginGauge::start(bool adc) {
  // Set before the attempt, so that a failed start is not tried again at the next sub-sample.
  started_ = true;
  config_.adcEnabled = adc ? 1 : 0;
  PluginOptions backendOptions = options_;
  // The host's waits name the plugin, by the name it has given once loaded.
  if (options_.whileWaiting)
    backendOptions.whileWaiting = [this](const Waiting& waiting) {
      // name_ is read at each wait, not when the function is made, so the file name gives way to
      // the plugin's own name. The function holds this object's address, which must stay valid as
      // long as the backend.
      Waiting named = waiting;
      named.gauge = name_;
      return options_.whileWaiting(named);
    };
  backend_ =
      options_.inProcess ? makeInProcessBackend(path_) : makeIsolatedBackend(path_, backendOptions);
  wire::Loaded loaded;
  const std::optional<Failure> failure = backend_->start(config_, loaded);
  // A plugin can load and then refuse its configuration. Its name is therefore taken before the
  // failure is looked at, so that fail() can use it; an empty name leaves the file name.
  if (!loaded.name.empty()) name_ = loaded.name;
  version_ = loaded.version;
  if (failure) {
    fail(*failure);
    return false;
  }
  direct_ = backend_->inProcessInstance();
  return true;
}

void PluginGauge::subSample(const model::run::GaugeSample& sample) {
  subSamples({sample.stepStart, sample.dt, sample.index, sample.index, sample.current,
              sample.temperature, sample.adc, sample.efficiency,
              static_cast<float>(sample.temperature)});
}

// A stretch of the samples' sub-samples from the next index on, with the
// converter's code and the measured current of their current.
inline void PluginGauge::startStretch(const model::run::GaugeSamples& samples, std::uint16_t count,
                                      double temperature, wire::Stretch& s) {
  // Indices run on through the whole run: with nextIndex_ at 40, a stretch of 10 holds samples 40
  // to 49 and leaves nextIndex_ at 50.
  s.firstIndex = nextIndex_;
  nextIndex_ += count;
  numeric::copyValue(s.stepStart, samples.stepStart);
  numeric::copyValue(s.dt, samples.dt);
  s.firstSub = static_cast<std::uint16_t>(samples.first);
  s.count = count;
  s.temperatureC = temperature;
  if (samples.adc) {
    // The code the built-in gauge reads for this current; it has formed it
    // already, so forming it again raises nothing.
    if (!codeKnown_ || !numeric::sameValue(samples.current, codeCurrent_)) {
      code_ = converter_.code(samples.current, rSense_);
      codeCurrentCA_ = static_cast<double>(code_) * lsbCA_;
    }
    codeKnown_ = true;
    s.adcCode = code_;
    s.currentCA = codeCurrentCA_;
  } else {
    codeKnown_ = false;
    s.adcCode = 0;
    s.currentCA = static_cast<double>(samples.current);
  }
  // Kept with the converter off too, since subSamples() compares it when it tries to extend a
  // stretch; codeKnown_ alone tells whether code_ belongs to it.
  numeric::copyValue(codeCurrent_, samples.current);
  stretchAdc_ = samples.adc;
}

void PluginGauge::subSamples(const model::run::GaugeSamples& samples) {
  if (!started_ && !start(samples.adc)) return;
  if (!running()) return;
  // Both ends are included: sub-samples 3 to 7 make 5.
  const auto count = static_cast<std::uint16_t>(samples.last - samples.first + 1);
  // The sensor reads in single precision, as the built-in gauge's does.
  const double temperature = static_cast<double>(samples.sensorTemperature);
  if (direct_) {
    // In this process every stretch is told at once: the plugin's samples
    // are the same however the sub-samples are split into stretches.
    wire::Stretch s;
    startStretch(samples, count, temperature, s);
    if (!direct_->add(s))
      if (std::optional<Failure> failure = failureOf(direct_->endBatch())) fail(*failure);
    return;
  }
  wire::Stretch& s = stretch_;
  // Only an unbroken continuation is merged: a stretch with firstSub 0 and count 4 takes on
  // samples starting at 4, no others. The current is compared with codeCurrent_ rather than
  // s.currentCA, which holds a rounded or converted value.
  if (stretchOpen_ && numeric::sameValue(samples.stepStart, s.stepStart) &&
      numeric::sameValue(samples.dt, s.dt) && samples.first == s.firstSub + s.count &&
      numeric::sameValue(samples.current, codeCurrent_) && stretchAdc_ == samples.adc &&
      temperature == s.temperatureC) {
    // The same measurement, taken on.
    s.count = static_cast<std::uint16_t>(s.count + count);
    // The merged samples use up indices as well; without this the next stretch would repeat them.
    nextIndex_ += count;
    return;
  }
  if (stretchOpen_) {
    handOver();
    if (!running()) return;
  }
  startStretch(samples, count, temperature, s);
  stretchOpen_ = true;
}

// Hands the stretch gathered over to the plugin.
void PluginGauge::handOver() {
  // Cleared first, so that a stretch the backend fails on is not handed over again at the block's
  // or run's end.
  stretchOpen_ = false;
  if (std::optional<Failure> failure = backend_->take(stretch_)) fail(*failure);
}

void PluginGauge::blockEnded(const model::engine::State& state, const model::run::BlockEnd& block) {
  // The open stretch belongs to this block and must reach the backend before its batch is ended.
  if (stretchOpen_ && running()) handOver();
  if (!running()) return;
  if (std::optional<Failure> failure = backend_->endBatch()) {
    fail(*failure);
    return;
  }
  pending_.push_back({state, block});
  // Without waiting, one block end stays pending while the plugin works on it, so the estimate
  // shown lags by a block: after the third block end, the second's has been collected.
  collectBlocks(options_.waitAtBlockEnds ? 0 : 1);
  // The next block's converter, as the run takes it up.
  converter_ = model::run::Converter::ofState(state);
  // The same current may have another code under the new converter.
  codeKnown_ = false;
}

// Judges the pending block ends whose estimates have come, oldest first,
// until `keep` are left.
void PluginGauge::collectBlocks(std::size_t keep) {
  while (running() && pending_.size() > keep) {
    wire::Estimates last;
    if (std::optional<Failure> failure = backend_->collect(last)) {
      fail(*failure);
      return;
    }
    // A reference into the queue, so the entry is removed only after its last use.
    const PendingBlock& p = pending_.front();
    const long double estimate = last.remainingCAs;
    tracker_.blockEnded(p.state, p.block, estimate);
    blockEndEstimate_ = estimate;
    blockEndError_ = model::accuracy::socOf(p.state, estimate).errorPct;
    pending_.pop_front();
  }
}

void PluginGauge::runEnded(const model::engine::State& state, model::run::RunEnd end,
                           std::string_view message) {
  if (stretchOpen_ && running()) handOver();
  // Replies come in the order of the batches, so the block ends are collected before the final
  // batch below, which has no pending entry.
  collectBlocks(0);
  if (running()) {
    // The samples after the last block end still reach the plugin, which
    // may fail on them.
    wire::Estimates last;
    std::optional<Failure> failure = backend_->endBatch();
    if (!failure) failure = backend_->collect(last);
    if (failure) fail(*failure);
  }
  stopBackend();
  pending_.clear();
  started_ = true;
  // Done for a failed plugin too, so that its tracker is finished with the run.
  tracker_.finish(state, end, message, false);
}

// Needs a live backend: timeOf() looks the sample up in the stretches the backend still holds, so
// the message is built before stopBackend(). A typical result is "gauge 'x' crashed at sample 42
// (4.2 s): SIGSEGV".
void PluginGauge::fail(const Failure& failure) {
  started_ = true;
  end_ = failure.end;
  std::string what;
  switch (failure.end) {
    case GaugeEnd::Refused:
      what = "was refused";
      break;
    case GaugeEnd::TimedOut:
      what = "timed out";
      break;
    case GaugeEnd::InvalidEstimate:
      what = "gave an invalid estimate";
      break;
    default:
      what = "crashed";
      break;
  }
  errorMessage_ = "gauge '" + name_ + "' " + what;
  if (failure.index) {
    errorMessage_ += " at sample " + std::to_string(*failure.index);
    if (const std::optional<double> time = backend_->timeOf(*failure.index))
      errorMessage_ += " (" + model::accuracy::fixedText(*time, 1) + " s)";
  } else if (failure.end != GaugeEnd::Refused) {
    errorMessage_ += " before its first sample";
  }
  errorMessage_ += ": " + failure.detail;
  pending_.clear();
  stopBackend();
  // With both values empty, the trace shows no estimate for a failed plugin instead of repeating
  // its last one.
  blockEndEstimate_.reset();
  blockEndError_.reset();
}

// Each report holds a pointer to its plugin's tracker, so the plugins must outlive the reports.
std::vector<report::html_report::PluginGauge> pluginReports(
    const std::vector<std::unique_ptr<PluginGauge>>& plugins) {
  std::vector<report::html_report::PluginGauge> reports;
  for (const auto& plugin : plugins)
    reports.push_back({plugin->name(), plugin->version(), plugin->path(),
                       text::file_digest::fileSha256(plugin->path()),
                       std::string(endName(plugin->end())), plugin->errorMessage(),
                       &plugin->tracker()});
  return reports;
}

// The values function keeps references to plugins and state and reads them at each call; both must
// outlive the columns. Names and values must stay in the same order, two for each plugin.
replay::trace::ExtraColumns traceColumns(const std::vector<std::unique_ptr<PluginGauge>>& plugins,
                                         const model::engine::State& state) {
  replay::trace::ExtraColumns columns;
  if (plugins.empty()) return columns;
  const auto stem = [](const std::string& path) {
    return std::filesystem::path(path).stem().string();
  };
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    std::string name = stem(plugins[i]->path());
    // Plugins that share a stem are told apart by their place in the list: a/gauge.so and
    // b/gauge.so, first and second, become gauge_1 and gauge_2.
    for (std::size_t j = 0; j < plugins.size(); ++j)
      if (j != i && stem(plugins[j]->path()) == stem(plugins[i]->path())) {
        name += '_';
        name += std::to_string(i + 1);
        break;
      }
    // These characters would need quoting in a comma-separated header.
    for (char& c : name)
      if (c == ',' || c == '"' || c == '\n' || c == '\r') c = '_';
    columns.names.push_back(name + "_gauge_soc_pct");
    columns.names.push_back(name + "_error_pct");
  }
  columns.values = [&plugins, &state] {
    std::vector<std::optional<long double>> values;
    for (const auto& plugin : plugins) {
      const std::optional<long double> estimate = plugin->blockEndEstimate();
      // The state of charge in percent of the full charge: an estimate of 900 with a full charge
      // of 3600 gives 25.
      values.push_back(estimate ? std::optional<long double>(*estimate / state.fullCharge * 100)
                                : std::nullopt);
      values.push_back(plugin->blockEndErrorPct());
    }
    return values;
  };
  return columns;
}

}  // namespace gauges
