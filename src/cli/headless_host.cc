#include "cli/headless_host.h"

#include <stdexcept>

#include "core/model/engine.h"
#include "core/numeric/numeric.h"
#include "core/plots/graphplot.h"
#include "core/text/numtext.h"

namespace cli {

HeadlessHost::HeadlessHost(model::engine::Model& model, ControlTexts controls)
    : model_(model),
      controls_(std::move(controls)),
      adc_(controls_.checks.at("M_ADC")),
      efficiency_(controls_.checks.at("M_Efficiency")),
      listing_(model::engine::statusLines(model_.state, ".")) {}

std::string HeadlessHost::text(model::settings::Key key) {
  const std::string_view name = model::settings::row(key).name;
  const auto it = controls_.texts.find(name);
  if (it == controls_.texts.end())
    throw std::logic_error("the run read an edit box the tool does not have: " + std::string(name));
  return it->second;
}

bool HeadlessHost::checked(model::settings::Key key) {
  const std::string_view name = model::settings::row(key).name;
  const auto it = controls_.checks.find(name);
  if (it == controls_.checks.end())
    throw std::logic_error("the run read a check box the tool does not have: " + std::string(name));
  return it->second;
}

void HeadlessHost::traceTo(std::FILE* file, std::optional<long double> everySeconds,
                           replay::trace::ExtraColumns extra) {
  trace_.emplace(model_.state, file, everySeconds, std::move(extra));
}

void HeadlessHost::finishTrace() {
  if (trace_) trace_->finish();
}

void HeadlessHost::runStarted() {
  blockUnderWay_ = false;
  tracker_.start();
  if (keepSeries_) collector_.series().runStarted(model_.state);
  if (trace_) trace_->runStarted();
}

void HeadlessHost::blockEnded(const model::run::BlockEnd& block) {
  blockUnderWay_ = false;
  tracker_.blockEnded(model_.state, block);
  if (keepSeries_) collector_.series().addTrueCell(model_.state);
  if (trace_) trace_->blockEnded(tracker_.figures().finalErrorPct);
}

bool HeadlessHost::stopWithinStep() {
  for (const auto& condition : pumpStopConditions_)
    if (condition()) {
      model::run::btnSimStopClick(model_);
      return true;
    }
  return false;
}

void HeadlessHost::processMessages() {
  // A dense log's run pumps within a block too; only a block's first pump
  // starts one.
  if (blockUnderWay_) {
    for (const auto& condition : pumpStopConditions_)
      if (condition()) model::run::btnSimStopClick(model_);
    return;
  }
  blockUnderWay_ = true;
  ++blocksStarted_;
  if (stopAtBlock_ && blocksStarted_ == *stopAtBlock_) model::run::btnSimStopClick(model_);
}

void HeadlessHost::graphInit() {
  // The picture gets the scales of its own size; the run's positions are
  // those of the window's default size, so that a picture's size never
  // changes how a run ends. A zero divisor raises the same error below.
  if (graph_ != &defaultGraph_) {
    try {
      plots::graphplot::graphInit(*graph_, model_);
    } catch (const numeric::FloatingPointError&) {
    }
    pictureScales_ = model_.graphScales;
  }
  plots::graphplot::graphInit(defaultGraph_, model_);
}

void HeadlessHost::graphPoint() {
  // The row comes first: when the point cannot be drawn (a trace far off
  // the window's scale), the trace shows the values that ended the run.
  if (trace_) trace_->graphPoint();
  if (keepSeries_) collector_.series().addGraphPoint(model_.state);
  if (graph_ != &defaultGraph_) {
    // The picture first, as the window draws: at the default size a point
    // that ends the run keeps the pixels drawn before the error, and the
    // check below raises that same error. At another size, what the
    // picture cannot place is left out of it.
    const model::engine::GraphScales runScales = model_.graphScales;
    model_.graphScales = pictureScales_;
    try {
      plots::graphplot::graphPoint(*graph_, model_);
    } catch (const numeric::FloatingPointError&) {
    }
    model_.graphScales = runScales;
  }
  plots::graphplot::checkGraphPoint(model_);
}

void HeadlessHost::showStatus() {
  listing_ = model::engine::statusLines(model_.state, ".");
  for (const auto& condition : stopConditions_)
    if (condition()) model::run::btnSimStopClick(model_);
  if (!progress_ || !progress_->enabled()) return;
  const model::engine::State& s = model_.state;
  // Progress towards the empty cell, or towards the block that stops the
  // run if that comes first.
  double fraction = 1 - static_cast<double>(model::engine::storedCharge(s) / s.fullCharge);
  if (stopAtBlock_)
    fraction = std::max(fraction,
                        static_cast<double>(blocksStarted_) / static_cast<double>(*stopAtBlock_));
  progress_->update(
      fraction, "day " + text::numtext::integerText(static_cast<std::int64_t>(s.simTime / 86400)));
}

}  // namespace cli
