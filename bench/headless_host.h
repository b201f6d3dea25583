// A headless control window for the benchmarks: the default texts and check
// states, optional overrides, no drawing and no listing, and a Stop after a
// given number of pumps when that is not 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/run.h"

namespace bench_support {

class HeadlessHost : public run::RunHost {
 public:
  explicit HeadlessHost(std::int64_t blocks = 0) : blocks_(blocks) {}

  std::string text(settings::Key key) override {
    for (const auto& [overridden, text] : overrides)
      if (overridden == settings::row(key).name) return text;
    return std::string(settings::row(key).defaultText);
  }
  bool checked(settings::Key key) override { return settings::defaultChecked(key); }
  bool adcChecked() override { return true; }
  bool efficiencyChecked() override { return true; }
  std::string_view decimalSeparator() override { return "."; }
  void processMessages() override {
    if (blocks_ != 0 && ++pumps_ >= blocks_) run::btnSimStopClick();
  }
  void graphInit() override {}
  void graphPoint() override {}
  void showStatus() override {}
  void showMessage(std::string_view) override {}
  void setOfsText(const std::string& text) override { ofsText = text; }

  std::string ofsText;
  std::vector<std::pair<std::string, std::string>> overrides;

 private:
  std::int64_t blocks_;
  std::int64_t pumps_ = 0;
};

}  // namespace bench_support
