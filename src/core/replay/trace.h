// The trace of a run: one CSV row per graph point (every ten simulated
// seconds) with the figures the graph and the gauge's accuracy show, for
// reading a run in a spreadsheet. The command-line tool writes it beside a
// run; the desktop program writes it by repeating its last run.
//
// Columns: time_s (s), temperature_C (°C), current_CA (CA), stored_CAs and
// gauge_CAs (CA·s: the true cell's charge as the graph draws it, the gauge's
// estimate), gauge_soc_pct (%), error_pct (the gauge's error at the end of
// the last completed block, in % of the full charge), true_soc_pct (%, the
// true cell's state of charge from the stored charge of the listing). The
// gauge books its count once per block (600 s), so gauge_CAs,
// gauge_soc_pct and error_pct change only at block ends; the others follow
// every step. Columns are only ever added at the end. Every number is the
// program's 15-digit number text with a point, whatever the locale.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/engine.h"

namespace replay::trace {

inline constexpr std::string_view kHeader =
    "time_s,temperature_C,current_CA,stored_CAs,gauge_CAs,gauge_soc_pct,error_pct,true_soc_pct\n";

// Columns after the usual ones (a further gauge's figures): their names,
// and their values for a row, one per name; a value that does not exist
// is an empty field.
struct ExtraColumns {
  std::vector<std::string> names;
  std::function<std::vector<std::optional<long double>>()> values;
};

// Follows a run and writes its rows to a file that stays the caller's. The
// row of a graph point is taken before the point is drawn, so that a point
// whose position raises an error still has its row: the trace shows the
// values that ended the run. A block's last point comes before the block's
// accounting: its row is held until the block ends and then shows the state
// after the accounting, as the listing does, so that a run's last row is
// the listing's. (A schedule that runs out part way through a block ends
// it with fewer points; that block's last row is taken before its
// accounting.)
class Writer {
 public:
  // Writes the header at once. With `everySeconds`, a row is written only
  // once that many seconds have passed since the last row; finish() adds
  // the last point's row if it was skipped. The rows are of `state`, the
  // run's.
  Writer(const model::engine::State& state, std::FILE* file,
         std::optional<long double> everySeconds = {}, ExtraColumns extra = {});

  // The run has read its settings and reset the state: no error yet.
  void runStarted();
  // A block is booked; `errorPct` is the gauge's error at its end.
  void blockEnded(long double errorPct);
  // A graph point of the run's current state.
  void graphPoint();
  // Writes the rows still held back.
  void finish();

  long long rows() const { return rows_; }

 private:
  struct Row {
    long double time, temperature, current, stored, gauge, gaugeSoc, error, trueSoc;
    std::vector<std::optional<long double>> extra;
  };
  Row currentRow() const;
  void offer(const Row& row);
  void write(const Row& row);

  const model::engine::State& state_;
  std::FILE* file_;
  std::optional<long double> every_;
  ExtraColumns extra_;
  std::string text_;  // the row being written, one buffer for every row
  bool written_ = false;
  long double lastTime_ = 0;
  int blockPoints_ = 0;         // points since the last block's end
  std::optional<Row> pending_;  // a block's last point, held until it ends
  std::optional<Row> skipped_;  // the last point's row, if it was skipped
  long double blockEndError_ = 0;
  long long rows_ = 0;
};

}  // namespace replay::trace
