// A headless control window for tests of the run: the default texts and
// check states by name, counters for the display hooks, the messages shown,
// and hooks through which a test acts in the pump or watches the gauge's
// sub-samples.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/run.h"

namespace testing_support {

class TestHost : public run::RunHost {
 public:
  TestHost() {
    for (const settings::Key key : run::kRunSettings) {
      const settings::Setting& c = settings::row(key);
      if (c.kind == settings::Kind::CheckBox)
        checks[std::string(c.name)] = settings::defaultChecked(key);
      else
        texts[std::string(c.name)] = c.defaultText;
    }
    for (const settings::Key key : run::kGaugeHardwareSettings)
      texts[std::string(settings::row(key).name)] = settings::row(key).defaultText;
  }

  std::string text(settings::Key key) override {
    const std::string_view name = settings::row(key).name;
    reads.emplace_back(name);
    const auto it = texts.find(name);
    if (it == texts.end()) {
      ADD_FAILURE() << "the run read an unknown edit box " << name;
      return {};
    }
    return it->second;
  }
  bool checked(settings::Key key) override {
    const std::string_view name = settings::row(key).name;
    reads.emplace_back(name);
    const auto it = checks.find(name);
    if (it == checks.end()) {
      ADD_FAILURE() << "the run read an unknown check box " << name;
      return false;
    }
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
    if (onPump) onPump();
  }
  void graphInit() override { ++graphInits; }
  void graphPoint() override {
    ++graphPoints;
    if (onGraphPoint) onGraphPoint();
  }
  void showStatus() override {
    ++statusCalls;
    listing = engine::statusLines(separator);
    atLastStatus = engine::state;
  }
  void showMessage(std::string_view text) override { messages.emplace_back(text); }
  void setOfsText(const std::string& text) override {
    texts["inpsOfs"] = text;
    ofsWrites.push_back(text);
  }

  // A click on "Recharge/Discharge - simulation": an error ends the click
  // and is shown, as the framework's default handler does.
  void clickSimulate() {
    ++depth;
    try {
      run::btnSimulClick(*this);
    } catch (const std::exception& e) {
      messages.emplace_back(e.what());
    }
    --depth;
  }

  void pressStopAtPump(int n) {
    onPump = [this, n] {
      if (pumps == n) run::btnSimStopClick();
    };
  }

  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, bool, std::less<>> checks;
  bool adc = true;
  bool efficiency = true;
  std::string separator = ".";

  std::vector<std::string> reads;
  std::int64_t adcReads = 0;
  std::int64_t efficiencyReads = 0;
  int pumps = 0;
  int graphInits = 0;
  int graphPoints = 0;
  int statusCalls = 0;
  int depth = 0;
  std::vector<std::string> listing;
  engine::State atLastStatus{};
  std::vector<std::string> messages;
  std::vector<std::string> ofsWrites;

  std::function<void()> onPump;
  std::function<void()> onGraphPoint;
};

}  // namespace testing_support
