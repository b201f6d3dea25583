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

void HeadlessHost::traceTo(std::FILE* file, std::optional<long double> everySeconds) {
  trace_ = file;
  traceEvery_ = everySeconds;
  std::fputs("time_s,temperature_C,current_CA,stored_CAs,gauge_CAs,gauge_soc_pct,error_pct\n",
             trace_);
}

void HeadlessHost::finishTrace() {
  if (trace_ && skippedRow_) writeTraceRow(*skippedRow_);
  skippedRow_.reset();
}

void HeadlessHost::runStarted() {
  tracker_.start();
  // Both models are full at the start: no error yet.
  blockEndError_ = accuracy::socOf(engine::state).errorPct;
}

void HeadlessHost::blockEnded(const run::BlockEnd& block) {
  tracker_.blockEnded(block);
  blockEndError_ = tracker_.figures().finalErrorPct;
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
  if (trace_) {
    const TraceRow row = traceRow();
    if (!traceEvery_ || !traceWritten_ || row.time - lastTraceTime_ >= *traceEvery_) {
      writeTraceRow(row);
      skippedRow_.reset();
    } else {
      skippedRow_ = row;
    }
  }
  graphplot::graphPoint(*graph_);
}

HeadlessHost::TraceRow HeadlessHost::traceRow() const {
  const engine::State& s = engine::state;
  // The graph subtracts the trickle charge before the self-discharge, the
  // other way round from the listing's stored charge.
  const Ext stored = ((Ext(s.fullCharge) - s.dischargedCharge) - s.trickleCharge) - s.selfDischarge;
  return {s.simTime,
          s.temperature,
          s.current,
          stored.value(),
          engine::gaugeEstimate(),
          accuracy::socOf(s).gaugeSocPct,
          blockEndError_};
}

void HeadlessHost::writeTraceRow(const TraceRow& r) {
  traceWritten_ = true;
  lastTraceTime_ = r.time;
  // One buffer for every row: a full run writes hundreds of thousands.
  std::string& row = traceText_;
  row.clear();
  for (const long double value :
       {r.time, r.temperature, r.current, r.stored, r.gauge, r.gaugeSoc, r.error}) {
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
