#include "gauges/plugin_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/numeric/numeric.h"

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

PluginInstance::PluginInstance(const gaugelab_gauge_api& api, const wire::Config& c,
                               volatile std::uint64_t* progress)
    : api_(api), batch_(c.sampleBatches != 0 ? sampleBatchOf(api) : nullptr), progress_(progress) {
  samples_.resize(batch_ ? kBatchSamples : 1);
  for (gaugelab_gauge_sample& in : samples_) in.size = sizeof in;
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

void PluginInstance::newPeriod(const wire::Stretch& s) {
  period_ = wire::stretchPeriod(s);
  numeric::copyValue(periodDt_, s.dt);
}

bool PluginInstance::addOneByOne(const wire::Stretch& s) {
  if (failed_) return false;
  // The times first, so that the calls below follow each other without the
  // extended arithmetic the times may need.
  double times[wire::StretchTimes::kSubSamples];
  const unsigned n = times_.form(s, times);
  if (!numeric::sameValue(s.dt, periodDt_)) newPeriod(s);
  const double period = period_;
  gaugelab_gauge_sample& in = samples_[0];
  in.dt_s = period;
  in.adc_code = s.adcCode;
  in.current_CA = s.currentCA;
  in.temperature_C = s.temperatureC;
  called_ = 1;
  // Held apart from the plugin's table and this object, which the calls
  // below could otherwise be taken to change.
  const auto sample = api_.sample;
  void* const gauge = gauge_;
  gaugelab_gauge_estimate out{};
  for (unsigned j = 0; j < n; ++j) {
    const std::uint64_t index = s.firstIndex + j;
    in.index = index;
    in.time_s = times[j];
    out.size = sizeof out;
    out.remaining_CAs = 0;
    out.flags = 0;
    if (progress_) *progress_ = index + 1;
    const int returned = sample(gauge, &in, &out);
    if (!bookEstimate(out, returned, index, index, result_)) {
      failed_ = true;
      return false;
    }
    ++result_.processed;
  }
  return true;
}

// Hands the gathered samples over by sample_batch; false when the gauge
// failed on them.
bool PluginInstance::handOver() {
  if (held_ == 0) return true;
  const gaugelab_gauge_sample* const samples = samples_.data();
  gaugelab_gauge_estimate out{};
  out.size = sizeof out;
  const std::uint64_t first = samples[0].index;
  if (progress_) *progress_ = first + 1;
  const int returned = batch_(gauge_, samples, held_, &out);
  called_ = held_;
  held_ = 0;
  if (!bookEstimate(out, returned, first, samples[called_ - 1].index, result_)) {
    failed_ = true;
    return false;
  }
  result_.processed += called_;
  return true;
}

wire::Estimates PluginInstance::endBatch() {
  if (!failed_ && batch_) handOver();
  const wire::Estimates ended = result_;
  // The next batch starts from this one's last estimate.
  result_ = {};
  result_.remainingCAs = ended.remainingCAs;
  result_.flags = ended.flags;
  failed_ = false;
  return ended;
}

wire::Estimates PluginInstance::run(const wire::Stretch* stretches, std::size_t count) {
  for (std::size_t k = 0; k < count && add(stretches[k]); ++k) {
  }
  return endBatch();
}

std::optional<double> PluginInstance::timeOf(std::uint64_t index) const {
  for (std::size_t k = 0; k < called_; ++k)
    if (samples_[k].index == index) return samples_[k].time_s;
  return std::nullopt;
}

}  // namespace gauges
