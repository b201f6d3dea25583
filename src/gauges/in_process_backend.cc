// The plugin in this process, with the same checks as in the child
// process: the stretches are gathered and handed over together (in one
// call of sample_batch per batch of samples where the plugin gives it) at
// every block end, or when kHeldStretches are held. Nothing protects the
// program from the plugin's faults here; it is for trusted code that must
// run fast.
#include <deque>
#include <memory>
#include <vector>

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
    held_.push_back(stretch);
    if (held_.size() < kHeldStretches) return std::nullopt;
    return handOver();
  }

  // Every sample is taken before the batch ends: its estimate is the last.
  std::optional<Failure> endBatch() override {
    if (std::optional<Failure> failure = handOver()) return failure;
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

  // A failure is found among the stretches handed over last.
  std::optional<double> timeOf(std::uint64_t index) const override {
    for (const wire::Stretch& s : handed_)
      if (index >= s.firstIndex && index - s.firstIndex < s.count)
        return wire::stretchTime(s, index);
    return std::nullopt;
  }

 private:
  // A block of a steady load is 600 stretches.
  static constexpr std::size_t kHeldStretches = 1024;

  std::optional<Failure> handOver() {
    if (held_.empty()) return std::nullopt;
    // The held stretches become the ones handed over; the buffers swap,
    // so that neither is allocated again.
    handed_.swap(held_);
    held_.clear();
    const wire::Estimates e = instance_->run(handed_.data(), handed_.size());
    last_.remainingCAs = e.remainingCAs;
    last_.flags = e.flags;
    last_.processed += e.processed;
    return failureOf(e);
  }

  std::string path_;
  std::unique_ptr<PluginLibrary> library_;
  std::unique_ptr<PluginInstance> instance_;
  wire::Estimates last_;
  std::deque<wire::Estimates> batchEnds_;
  std::vector<wire::Stretch> held_;    // given, not yet handed over
  std::vector<wire::Stretch> handed_;  // handed over last
};

}  // namespace

std::unique_ptr<Backend> makeInProcessBackend(const std::string& path) {
  return std::make_unique<InProcessBackend>(path);
}

}  // namespace gauges
