// The run's surroundings without a window: the control window's boxes as
// texts, Stop pressed by a block count, the terminal listing kept as text,
// and each graph point optionally written to a trace file and drawn on a
// canvas that stands in for the graph window.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/controls.h"
#include "cli/progress_bar.h"
#include "core/model/accuracy.h"
#include "core/model/run.h"
#include "core/raster/canvas.h"
#include "core/replay/trace.h"
#include "core/report/report_plot.h"

namespace cli {

class HeadlessHost : public model::run::RunHost {
 public:
  // model: the one the run works on, which Stop and the listing concern.
  HeadlessHost(model::engine::Model& model, ControlTexts controls);

  model::engine::Model& model() { return model_; }

  // Acts as a Stop pressed in the pump at the start of block n (from 1).
  void stopAtBlock(std::int64_t n) { stopAtBlock_ = n; }
  // Writes the header now and one row per graph point, or only once
  // `everySeconds` have passed since the last row; the file stays the
  // caller's. finishTrace() writes the last point's row if it was skipped.
  // `extra`: columns after the usual ones (the gauge plugins' figures).
  void traceTo(std::FILE* file, std::optional<long double> everySeconds = {},
               replay::trace::ExtraColumns extra = {});
  void finishTrace();
  void showProgress(ProgressBar* bar) { progress_ = bar; }
  // Draws the time graph on `canvas` as the graph window shows it; the
  // canvas stays the caller's. The run's graph positions are always those
  // of the window's default size, on a canvas that keeps nothing: the
  // graph's positions can end a run with a floating-point error, and
  // whether a picture is saved, and at which size, must not change how a
  // run ends.
  void drawGraphOn(raster::canvas::Canvas* canvas) { graph_ = canvas; }
  // Keeps what the report's pictures draw: the true cell every simulated
  // second, through stepObserver(), which the run must be given, and the
  // graph points, thinned as they come so that memory stays bounded.
  void keepRunSeries() { keepSeries_ = true; }
  // For model::run::RunOptions::stepObserver: none unless the series are kept.
  model::run::StepObserver* stepObserver() { return keepSeries_ ? &collector_ : nullptr; }
  const report::report_plot::RunSeries& runSeries() const { return collector_.series(); }
  // Acts as a Stop pressed during the block that has just been booked when
  // `condition` holds at its end (Ctrl-C, a bound on the simulated time).
  void stopAfterBlockWhen(std::function<bool()> condition) {
    stopConditions_.push_back(std::move(condition));
  }
  // Also asked in the pumps within a block and within a single step (a
  // dense log's run), so that Stop need not wait for the block's end.
  void stopWithinBlockWhen(std::function<bool()> condition) {
    pumpStopConditions_.push_back(condition);
    stopConditions_.push_back(std::move(condition));
  }

  // The listing as the last showStatus left it, or as it stood before the
  // run if no block was completed.
  const std::vector<std::string>& listing() const { return listing_; }
  // Messages the run showed ("internal error").
  const std::vector<std::string>& messages() const { return messages_; }
  // The accuracy figures of the run.
  const model::accuracy::Tracker& tracker() const { return tracker_; }

  std::string text(model::settings::Key key) override;
  bool checked(model::settings::Key key) override;
  bool adcChecked() override { return adc_; }
  bool efficiencyChecked() override { return efficiency_; }
  std::string_view decimalSeparator() override { return "."; }
  void processMessages() override;
  bool stopWithinStep() override;
  void graphInit() override;
  void graphPoint() override;
  void showStatus() override;
  void showMessage(std::string_view text) override { messages_.emplace_back(text); }
  void setOfsText(const std::string& text) override { controls_.texts["inpsOfs"] = text; }
  void runStarted() override;
  void blockEnded(const model::run::BlockEnd& block) override;
  void runEnded(model::run::RunEnd end, std::string_view message) override {
    tracker_.finish(model_.state, end, message);
  }

 private:
  model::engine::Model& model_;
  ControlTexts controls_;
  bool adc_;
  bool efficiency_;
  std::optional<std::int64_t> stopAtBlock_;
  std::int64_t blocksStarted_ = 0;
  bool blockUnderWay_ = false;  // pumped since the last block's end
  std::optional<replay::trace::Writer> trace_;
  model::accuracy::Tracker tracker_;
  ProgressBar* progress_ = nullptr;
  raster::canvas::NullCanvas defaultGraph_{kGraphImageSize.width, kGraphImageSize.height};
  raster::canvas::Canvas* graph_ = &defaultGraph_;
  model::engine::GraphScales pictureScales_;  // the picture's graph scales
  std::vector<std::function<bool()>> stopConditions_;
  std::vector<std::function<bool()>> pumpStopConditions_;
  std::vector<std::string> listing_;
  std::vector<std::string> messages_;
  bool keepSeries_ = false;
  report::report_plot::RunSeriesCollector collector_;
};

}  // namespace cli
