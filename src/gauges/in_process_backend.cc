// The plugin in this process, with the same checks as in the child
// process: each stretch's samples are formed as it comes and handed over
// (in one call of sample_batch per batch of samples where the plugin gives
// it, else one call of sample each). Nothing protects the program from the
// plugin's faults here; it is for trusted code that must run fast.
#include <deque>
#include <memory>

#include "gauges/plugin_gauge.h"
#include "gauges/plugin_library.h"

namespace gauges {

namespace {

class InProcessBackend final : public Backend {
 public:
  explicit InProcessBackend(std::string path) : path_(std::move(path)) {}

  std::optional<Failure> start(const wire::Config& config, wire::Loaded& loaded) override {
    try {
      library_ = std::make_unique<PluginLibrary>(path_);
      loaded = {library_->name(), library_->version()};
      instance_ = std::make_unique<PluginInstance>(library_->api(), config);
    } catch (const RefusedError& e) {
      return Failure{GaugeEnd::Refused, std::nullopt, e.what()};
    }
    return std::nullopt;
  }

  // The stretch's samples go to the plugin as they come, gathered into
  // batches where it takes them so.
  std::optional<Failure> take(const wire::Stretch& stretch) override {
    if (instance_->add(stretch)) [[likely]]
      return std::nullopt;
    return failureOf(instance_->endBatch());
  }

  // Every sample is taken before the batch ends: its estimate is the last.
  std::optional<Failure> endBatch() override {
    const wire::Estimates e = instance_->endBatch();
    if (std::optional<Failure> failure = failureOf(e)) return failure;
    batchEnds_.push_back(e);
    return std::nullopt;
  }

  std::optional<Failure> collect(wire::Estimates& last) override {
    last = batchEnds_.front();
    batchEnds_.pop_front();
    return std::nullopt;
  }

  void stop() override {
    instance_.reset();
    library_.reset();
  }

  PluginInstance* inProcessInstance() override { return instance_.get(); }

  // A failure is found among the samples of the plugin's last call.
  std::optional<double> timeOf(std::uint64_t index) const override {
    return instance_ ? instance_->timeOf(index) : std::nullopt;
  }

 private:
  std::string path_;
  std::unique_ptr<PluginLibrary> library_;
  std::unique_ptr<PluginInstance> instance_;
  std::deque<wire::Estimates> batchEnds_;
};

}  // namespace

std::unique_ptr<Backend> makeInProcessBackend(const std::string& path) {
  return std::make_unique<InProcessBackend>(path);
}

}  // namespace gauges
