// The plugin in this process: each sample is handed over at once, with the
// same checks as in the child process. Nothing protects the program from
// the plugin's faults here; it is for trusted code that must run fast.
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

  std::optional<Failure> take(const wire::Stretch& stretch) override {
    lastStretch_ = stretch;
    const wire::Estimates e = instance_->run(&stretch, 1);
    last_.remainingCAs = e.remainingCAs;
    last_.flags = e.flags;
    last_.processed += e.processed;
    return failureOf(e);
  }

  // Every sample is taken as it is given: a batch's estimate is the last.
  std::optional<Failure> endBatch() override {
    batchEnds_.push_back(last_);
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

  std::optional<double> timeOf(std::uint64_t index) const override {
    const wire::Stretch& s = lastStretch_;
    if (s.count == 0 || index < s.firstIndex || index - s.firstIndex >= s.count)
      return std::nullopt;
    return wire::stretchTime(s, index);
  }

 private:
  std::string path_;
  std::unique_ptr<PluginLibrary> library_;
  std::unique_ptr<PluginInstance> instance_;
  wire::Estimates last_;
  std::deque<wire::Estimates> batchEnds_;
  wire::Stretch lastStretch_{};
};

}  // namespace

std::unique_ptr<Backend> makeInProcessBackend(const std::string& path) {
  return std::make_unique<InProcessBackend>(path);
}

}  // namespace gauges
