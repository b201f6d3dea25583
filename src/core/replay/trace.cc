/*
 * Turns the changing state of a run into CSV rows. Each graph point becomes a row that either goes
 * straight to the spacing test or, as the last point of a block, waits in pending_ until
 * blockEnded takes a fresh row from the booked state. A row the spacing test turns down stays in
 * skipped_, so that finish can still write the latest one. The caller calls runStarted before a
 * run's points and finish after them.
 */
#include "core/replay/trace.h"

#include "core/model/accuracy.h"
#include "core/model/engine.h"
#include "core/model/run_caches.h"
#include "core/numeric/numeric.h"
#include "core/text/numtext.h"

namespace replay::trace {

using numeric::Ext;

Writer::Writer(const model::engine::State& state, std::FILE* file,
               std::optional<long double> everySeconds, ExtraColumns extra)
    : state_(state), file_(file), every_(everySeconds), extra_(std::move(extra)) {
  // kHeader ends in a line break, which is cut off here so that the extra names can follow on the
  // same line.
  std::string header(kHeader.substr(0, kHeader.size() - 1));
  for (const std::string& name : extra_.names) header += "," + name;
  header += '\n';
  std::fwrite(header.data(), 1, header.size(), file_);
}

void Writer::runStarted() {
  blockPoints_ = 0;
  pending_.reset();
  // Both models are full at the start.
  blockEndError_ = model::accuracy::socOf(state_).errorPct;
}

void Writer::graphPoint() {
  if (pending_) offer(*pending_);
  pending_.reset();
  if (++blockPoints_ == model::run::kGroupsPerBlock)
    pending_ = currentRow();
  else
    offer(currentRow());
}

void Writer::blockEnded(long double errorPct) {
  blockEndError_ = errorPct;
  blockPoints_ = 0;
  // The block's last point, at the same time, with the block booked.
  if (pending_) offer(currentRow());
  pending_.reset();
}

void Writer::offer(const Row& row) {
  // The first row passes whatever the spacing. With a spacing of 60 and the last row at 100, a row
  // at 150 is kept in skipped_ and one at 160 is written.
  if (!every_ || !written_ || row.time - lastTime_ >= *every_) {
    write(row);
    skipped_.reset();
  } else {
    skipped_ = row;
  }
}

void Writer::finish() {
  if (pending_) offer(*pending_);
  pending_.reset();
  if (skipped_) write(*skipped_);
  skipped_.reset();
}

Writer::Row Writer::currentRow() const {
  const model::engine::State& s = state_;
  // The graph subtracts the trickle charge before the self-discharge, the
  // other way round from the listing's stored charge.
  const Ext stored = ((Ext(s.fullCharge) - s.dischargedCharge) - s.trickleCharge) - s.selfDischarge;
  const model::accuracy::SocPoint soc = model::accuracy::socOf(s);
  return {s.simTime,
          s.temperature,
          s.current,
          stored.value(),
          model::engine::gaugeEstimate(s),
          soc.gaugeSocPct,
          blockEndError_,
          soc.trueSocPct,
          extra_.values ? extra_.values() : std::vector<std::optional<long double>>{}};
}

void Writer::write(const Row& r) {
  written_ = true;
  lastTime_ = r.time;
  ++rows_;
  // A full run writes hundreds of thousands of rows.
  std::string& row = text_;
  row.clear();
  for (const long double value :
       {r.time, r.temperature, r.current, r.stored, r.gauge, r.gaugeSoc, r.error, r.trueSoc}) {
    text::numtext::appendNumberText(row, value, ".");
    row += ',';
  }
  for (const std::optional<long double>& value : r.extra) {
    if (value) text::numtext::appendNumberText(row, *value, ".");
    row += ',';
  }
  // Each field left a comma behind it, so the last comma becomes the line break.
  row.back() = '\n';
  std::fwrite(row.data(), 1, row.size(), file_);
}

}  // namespace replay::trace
