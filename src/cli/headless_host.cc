#include "cli/headless_host.h"

#include <stdexcept>

#include "core/engine.h"
#include "core/graphplot.h"
#include "core/numeric.h"
#include "core/numtext.h"

namespace cli {

using numeric::Ext;

HeadlessHost::HeadlessHost(ControlTexts controls)
    : controls_(std::move(controls)),
      adc_(controls_.checks.at("M_ADC")),
      efficiency_(controls_.checks.at("M_Efficiency")),
      listing_(engine::statusLines(".")) {}

std::string HeadlessHost::text(settings::Key key) {
  const std::string_view name = settings::row(key).name;
  const auto it = controls_.texts.find(name);
  if (it == controls_.texts.end())
    throw std::logic_error("the run read an edit box the tool does not have: " + std::string(name));
  return it->second;
}

bool HeadlessHost::checked(settings::Key key) {
  const std::string_view name = settings::row(key).name;
  const auto it = controls_.checks.find(name);
  if (it == controls_.checks.end())
    throw std::logic_error("the run read a check box the tool does not have: " + std::string(name));
  return it->second;
}

void HeadlessHost::traceTo(std::FILE* file) {
  trace_ = file;
  std::fputs("time_s,temperature_C,current_CA,stored_CAs,gauge_CAs\n", trace_);
}

void HeadlessHost::processMessages() {
  ++blocksStarted_;
  if (stopAtBlock_ && blocksStarted_ == *stopAtBlock_) run::btnSimStopClick();
}

void HeadlessHost::graphInit() {
  graphplot::graphInit(*graph_);
}

void HeadlessHost::graphPoint() {
  // The row comes first: when the point cannot be drawn (a trace far off
  // the window's scale), the trace shows the values that ended the run.
  if (trace_) writeTraceRow();
  graphplot::graphPoint(*graph_);
}

void HeadlessHost::writeTraceRow() {
  const engine::State& s = engine::state;
  // The graph subtracts the trickle charge before the self-discharge, the
  // other way round from the listing's stored charge.
  const Ext stored = ((Ext(s.fullCharge) - s.dischargedCharge) - s.trickleCharge) - s.selfDischarge;
  // One buffer for every row: a full run writes hundreds of thousands.
  std::string& row = traceRow_;
  row.clear();
  for (const long double value :
       {s.simTime, s.temperature, s.current, stored.value(), engine::gaugeEstimate()}) {
    numtext::appendNumberText(row, value, ".");
    row += ',';
  }
  row.back() = '\n';
  std::fwrite(row.data(), 1, row.size(), trace_);
}

void HeadlessHost::showStatus() {
  listing_ = engine::statusLines(".");
  for (const auto& condition : stopConditions_)
    if (condition()) run::btnSimStopClick();
  if (!progress_ || !progress_->enabled()) return;
  const engine::State& s = engine::state;
  // Progress towards the empty cell, or towards the block that stops the
  // run if that comes first.
  double fraction = 1 - static_cast<double>(engine::storedCharge() / s.fullCharge);
  if (stopAtBlock_)
    fraction = std::max(fraction,
                        static_cast<double>(blocksStarted_) / static_cast<double>(*stopAtBlock_));
  progress_->update(fraction,
                    "day " + numtext::integerText(static_cast<std::int64_t>(s.simTime / 86400)));
}

}  // namespace cli
