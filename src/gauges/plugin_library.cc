#include "gauges/plugin_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace gauges {

namespace {

// Books the estimate a call of the plugin gave into a batch's reply; false
// when the gauge failed: a non-zero return (told at failedAt, where the call
// began) or an estimate that is no charge (told at estimateAt, the sample it
// belongs to).
bool bookEstimate(const gaugelab_gauge_estimate& out, int returned, std::uint64_t failedAt,
                  std::uint64_t estimateAt, wire::Estimates& result) {
  result.remainingCAs = out.remaining_CAs;
  result.flags = out.flags;
  if (returned != 0) {
    result.status = wire::BatchStatus::SampleFailed;
    result.failedIndex = failedAt;
    result.returned = returned;
    return false;
  }
  if (!validEstimate(out.remaining_CAs)) {
    result.status = wire::BatchStatus::InvalidEstimate;
    result.failedIndex = estimateAt;
    return false;
  }
  return true;
}

using Entry = const gaugelab_gauge_api* (*)(std::uint32_t);

std::string versionText(std::uint32_t v) {
  return std::to_string(v);
}

}  // namespace

// The table's size before sample_batch: the least this program serves.
constexpr std::uint32_t kLeastTableSize = offsetof(gaugelab_gauge_api, sample_batch);

std::string tableProblem(const gaugelab_gauge_api* api, std::uint32_t hostAbi) {
  if (api == nullptr)
    return "gaugelab_gauge_entry gave no table for interface version " + versionText(hostAbi);
  // Only the first field may be read before the version is known.
  if (api->abi_version != hostAbi)
    return "the plugin is built for gauge interface version " + versionText(api->abi_version) +
           ", this program serves version " + versionText(hostAbi);
  if (api->size < kLeastTableSize)
    return "the plugin's table is " + std::to_string(api->size) + " bytes, interface version " +
           versionText(hostAbi) + " needs " + std::to_string(kLeastTableSize) +
           " (plugin version " + versionText(api->abi_version) + ", program version " +
           versionText(hostAbi) + ")";
  if (api->name == nullptr || api->name[0] == '\0') return "the plugin's table has no name";
  if (api->version == nullptr) return "the plugin's table has no version";
  if (api->create == nullptr || api->sample == nullptr || api->destroy == nullptr)
    return "the plugin's table lacks create, sample or destroy";
  return {};
}

PluginLibrary::PluginLibrary(const std::string& path) {
  // RTLD_LOCAL: two plugins with symbols of the same name stay apart.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    throw RefusedError(std::string("cannot load it: ") + (reason ? reason : "unknown reason"));
  }
  void* symbol = ::dlsym(handle_, GAUGELAB_GAUGE_ENTRY_SYMBOL);
  if (symbol == nullptr) {
    ::dlclose(handle_);
    throw RefusedError("it exports no " GAUGELAB_GAUGE_ENTRY_SYMBOL);
  }
  Entry entry = nullptr;
  static_assert(sizeof entry == sizeof symbol);
  std::memcpy(&entry, &symbol, sizeof entry);
  api_ = entry(GAUGELAB_GAUGE_ABI);
  const std::string problem = tableProblem(api_);
  if (!problem.empty()) {
    ::dlclose(handle_);
    throw RefusedError(problem);
  }
}

PluginLibrary::~PluginLibrary() {
  ::dlclose(handle_);
}

// The table's sample_batch, where its size covers it.
SampleBatch sampleBatchOf(const gaugelab_gauge_api& api) {
  if (api.size < offsetof(gaugelab_gauge_api, sample_batch) + sizeof api.sample_batch)
    return nullptr;
  return api.sample_batch;
}

PluginInstance::PluginInstance(const gaugelab_gauge_api& api, const wire::Config& c)
    : api_(api), batch_(c.sampleBatches != 0 ? sampleBatchOf(api) : nullptr) {
  if (batch_) samples_.resize(kBatchSamples);
  gaugelab_gauge_config config{};
  config.size = sizeof config;
  config.full_charge_CAs = c.fullChargeCAs;
  config.capacity_Ah = c.capacityAh;
  config.sample_period_s = c.samplePeriodS;
  config.adc_enabled = c.adcEnabled;
  config.adc_bits = c.adcBits;
  config.adc_lsb_CA = c.adcLsbCA;
  config.params = c.params.c_str();
  char error[512] = {};
  gauge_ = api_.create(&config, error, sizeof error);
  if (gauge_ == nullptr) {
    error[sizeof error - 1] = '\0';
    throw RefusedError(error[0] ? std::string("create refused: ") + error
                                : std::string("create refused without a reason"));
  }
}

PluginInstance::~PluginInstance() {
  api_.destroy(gauge_);
}

// Forms the times of a stretch's sub-samples: (i·dt)/10 added to the step's
// start in extended, as stretchTime forms them.
unsigned PluginInstance::stretchTimes(const wire::Stretch& s, double* times) {
  if (!offsetsValid_ || !(s.dt == offsetsDt_)) {
    // The sub-samples' offsets in the step, (i·dt)/10, as stretchTime
    // forms them: the same for every step of the same length.
    for (std::uint16_t i = 1; i <= kSubSamples; ++i)
      offsets_[i] = (static_cast<long double>(i) * s.dt) / 10;
    offsetsDt_ = s.dt;
    offsetsValid_ = true;
  }
  // A stretch lies within one step.
  const unsigned first = std::min<unsigned>(s.firstSub, kSubSamples + 1);
  const unsigned n = std::min<unsigned>(s.count, kSubSamples + 1 - first);
  const long double stepStart = s.stepStart;
  for (unsigned j = 0; j < n; ++j) times[j] = static_cast<double>(stepStart + offsets_[first + j]);
  return n;
}

wire::Estimates PluginInstance::run(const wire::Stretch* stretches, std::size_t count,
                                    volatile std::uint64_t* progress) {
  if (batch_) return runBatches(stretches, count, progress);
  wire::Estimates result;
  gaugelab_gauge_sample in{};
  in.size = sizeof in;
  gaugelab_gauge_estimate out{};
  // Held apart from the plugin's table and this object, which the calls
  // below could otherwise be taken to change.
  const auto sample = api_.sample;
  void* const gauge = gauge_;
  for (std::size_t k = 0; k < count; ++k) {
    const wire::Stretch& s = stretches[k];
    // The times first, in extended as the run forms them, so that the
    // calls below follow each other without the extended arithmetic.
    double times[kSubSamples];
    const unsigned n = stretchTimes(s, times);
    in.dt_s = wire::stretchPeriod(s);
    in.adc_code = s.adcCode;
    in.current_CA = s.currentCA;
    in.temperature_C = s.temperatureC;
    for (unsigned j = 0; j < n; ++j) {
      const std::uint64_t index = s.firstIndex + j;
      in.index = index;
      in.time_s = times[j];
      out.size = sizeof out;
      out.remaining_CAs = 0;
      out.flags = 0;
      if (progress) *progress = index + 1;
      const int returned = sample(gauge, &in, &out);
      if (!bookEstimate(out, returned, index, index, result)) return result;
      ++result.processed;
    }
  }
  return result;
}

// The same samples as run's calls of sample, gathered into batches of up to
// kBatchSamples and handed over by sample_batch.
wire::Estimates PluginInstance::runBatches(const wire::Stretch* stretches, std::size_t count,
                                           volatile std::uint64_t* progress) {
  wire::Estimates result;
  gaugelab_gauge_sample* const samples = samples_.data();
  std::size_t held = 0;
  // Hands the held samples over; false when the gauge failed on them.
  const auto handOver = [&]() {
    gaugelab_gauge_estimate out{};
    out.size = sizeof out;
    const std::uint64_t first = samples[0].index;
    if (progress) *progress = first + 1;
    const int returned = batch_(gauge_, samples, held, &out);
    if (!bookEstimate(out, returned, first, samples[held - 1].index, result)) return false;
    result.processed += held;
    held = 0;
    return true;
  };
  for (std::size_t k = 0; k < count; ++k) {
    const wire::Stretch& s = stretches[k];
    double times[kSubSamples];
    const unsigned n = stretchTimes(s, times);
    if (held + n > kBatchSamples && !handOver()) return result;
    const double period = wire::stretchPeriod(s);
    for (unsigned j = 0; j < n; ++j) {
      gaugelab_gauge_sample& in = samples[held++];
      in.size = sizeof in;
      in.index = s.firstIndex + j;
      in.time_s = times[j];
      in.dt_s = period;
      in.adc_code = s.adcCode;
      in.current_CA = s.currentCA;
      in.temperature_C = s.temperatureC;
    }
  }
  if (held > 0) handOver();
  return result;
}

}  // namespace gauges
