// The one headless control window for tests and benchmarks of the run: the
// default texts and check states by name (from the settings table), Stop at
// a given pump, counters for the display hooks, the messages shown, and
// hooks through which a test acts in the pump or watches the graph points.
// Optional extras, off unless asked for: the listing and state at every
// showStatus (a benchmark turns it off: it is not part of a run's cost),
// the time graph drawn on a canvas, and an accuracy tracker following the
// run as the windows' and the tool's hosts do.
//
// It has no test framework in it, so that benchmarks share it: a setting
// the host does not have is a logic_error, as in the tool's own host, which
// ends the run with "internal error".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/accuracy.h"
#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/model/run.h"
#include "core/model/settings.h"
#include "core/plots/graphplot.h"
#include "core/raster/canvas.h"

namespace testing_support {

class TestHost : public model::run::RunHost {
 public:
  // model: the simulation the host's runs work on, which stays the caller's.
  explicit TestHost(model::engine::Model& model) : model(model) {
    for (const model::settings::Key key : model::run::kRunSettings) {
      const model::settings::Setting& c = model::settings::row(key);
      if (c.kind == model::settings::Kind::CheckBox)
        checks[std::string(c.name)] = model::settings::defaultChecked(key);
      else
        texts[std::string(c.name)] = c.defaultText;
    }
    for (const model::settings::Key key : model::run::kGaugeHardwareSettings)
      texts[std::string(model::settings::row(key).name)] = model::settings::row(key).defaultText;
  }

  std::string text(model::settings::Key key) override {
    const std::string_view name = model::settings::row(key).name;
    reads.emplace_back(name);
    const auto it = texts.find(name);
    if (it == texts.end())
      throw std::logic_error("the run read an unknown edit box " + std::string(name));
    return it->second;
  }
  bool checked(model::settings::Key key) override {
    const std::string_view name = model::settings::row(key).name;
    reads.emplace_back(name);
    const auto it = checks.find(name);
    if (it == checks.end())
      throw std::logic_error("the run read an unknown check box " + std::string(name));
    return it->second;
  }
  bool adcChecked() override {
    ++adcReads;
    return adc;
  }
  bool efficiencyChecked() override {
    ++efficiencyReads;
    return efficiency;
  }
  std::string_view decimalSeparator() override { return separator; }
  void processMessages() override {
    ++pumps;
    if (stopPump != 0 && pumps == stopPump) model::run::btnSimStopClick(model);
    if (onPump) onPump();
  }
  void graphInit() override {
    ++graphInits;
    if (graph) plots::graphplot::graphInit(*graph, model);
  }
  void graphPoint() override {
    ++graphPoints;
    if (graph) plots::graphplot::graphPoint(*graph, model);
    if (onGraphPoint) onGraphPoint();
  }
  void showStatus() override {
    ++statusCalls;
    if (!keepListing) return;
    listing = model::engine::statusLines(model.state, separator);
    atLastStatus = model.state;
  }
  void showMessage(std::string_view text) override { messages.emplace_back(text); }
  void setOfsText(const std::string& text) override {
    texts["inpsOfs"] = text;
    ofsWrites.push_back(text);
  }
  void runStarted() override {
    if (tracker) tracker->start();
  }
  void blockEnded(const model::run::BlockEnd& block) override {
    if (tracker) tracker->blockEnded(model.state, block);
  }
  void runEnded(model::run::RunEnd end, std::string_view message) override {
    if (tracker) tracker->finish(model.state, end, message);
  }

  // A click on "Recharge/Discharge - simulation": an error ends the click
  // and is shown, as the framework's default handler does.
  void clickSimulate() {
    ++depth;
    try {
      model::run::btnSimulClick(model, *this);
    } catch (const std::exception& e) {
      messages.emplace_back(e.what());
    }
    --depth;
  }

  // Stop pressed in the n-th pump (from 1), before onPump; 0: never.
  void pressStopAtPump(std::int64_t n) { stopPump = n; }

  // The inpsOfs text the run learned last (the default if none).
  const std::string& ofsText() const { return texts.find("inpsOfs")->second; }

  model::engine::Model& model;
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, bool, std::less<>> checks;
  bool adc = true;
  bool efficiency = true;
  std::string separator = ".";
  std::int64_t stopPump = 0;
  bool keepListing = true;
  raster::canvas::Canvas* graph = nullptr;  // the caller's
  std::optional<model::accuracy::Tracker> tracker;

  std::vector<std::string> reads;
  std::int64_t adcReads = 0;
  std::int64_t efficiencyReads = 0;
  int pumps = 0;
  int graphInits = 0;
  int graphPoints = 0;
  int statusCalls = 0;
  int depth = 0;
  std::vector<std::string> listing;
  model::engine::State atLastStatus{};
  std::vector<std::string> messages;
  std::vector<std::string> ofsWrites;

  std::function<void()> onPump;
  std::function<void()> onGraphPoint;
};

// The host as the benchmarks use it: the listing is not kept, and Stop is
// pressed in pump `stopAtPump` (0: never, the run goes to the empty cell).
inline TestHost benchmarkHost(model::engine::Model& model, std::int64_t stopAtPump = 0) {
  TestHost host(model);
  host.keepListing = false;
  host.pressStopAtPump(stopAtPump);
  return host;
}

}  // namespace testing_support
