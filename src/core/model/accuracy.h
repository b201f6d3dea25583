// How far the gauge is off, when, and why: the gauge's state of charge
// against the true cell's over a whole run, the way gauge vendors judge a
// gauge against a coulomb-counted reference.
//
// The error is sampled at the end of every block, after its accounting:
// there the listing's stored charge and the gauge's estimate are both
// booked, and neither model lags the other (within a block the gauge books
// its count only at the block's end). A run that ends by an error or by
// "internal error" is summarised over its completed blocks.
//
// Units: state of charge in percent of the full charge, error in percentage
// points (gauge − true, positive when the gauge reads high), time
// in seconds of simulated time. The figures are kept in extended precision
// and are read-only views of the engine's state: collecting them changes
// nothing in the run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/engine.h"
#include "core/model/run.h"

namespace model::accuracy {

// What explains an error, each kept with its first occurrence.
enum class WarningKind {
  ConverterClipped,         // a code was clipped at the converter's full scale
  BelowOneStep,             // the gauge counted nothing for a whole block of discharge
  LearnedOffsetOutOfRange,  // the learned offset lies outside 0 to 1
  InternalError,            // the run ended with "internal error"
  StoredAboveFull,          // the true cell held more than its full charge
};

// "converter_clipped", "below_one_step", "learned_offset_out_of_range",
// "internal_error", "stored_above_full".
std::string_view kindName(WarningKind kind);
// "empty", "stopped", "error", "internal_error".
std::string_view endName(run::RunEnd end);

struct Warning {
  WarningKind kind;
  long double timeS;  // simulated time of the first occurrence
  std::string text;
};

// One block end.
struct Sample {
  double timeS;
  float trueSocPct;
  float gaugeSocPct;
  float errorPct;  // from the extended values, not from the two singles
};

// One discharge of a run: from its start, or from the block end after the
// previous discharge that had an empty model, to the next block end where
// both models have charged since the block end before (a charge that
// refills the cell), or to the end of the run. Each model's first empty
// block end in it; a charge/discharge cycle has one per discharge, and the
// gauge's reading is judged against the true cell's in the same one.
struct Discharge {
  std::optional<long double> trueEmptyTimeS;   // s
  std::optional<long double> gaugeEmptyTimeS;  // s
  // The gauge's lateness, gauge − true (negative: early), when both read
  // empty in this discharge.
  std::optional<long double> lateS() const {
    if (!trueEmptyTimeS || !gaugeEmptyTimeS) return std::nullopt;
    return *gaugeEmptyTimeS - *trueEmptyTimeS;
  }
};

// The figures over the block samples of a run. The error figures mean
// nothing while blocks is 0.
struct Figures {
  std::int64_t blocks = 0;
  long double maxAbsErrorPct = 0;
  long double maxErrorPct = 0;    // the signed error where the magnitude is largest
  long double maxErrorTimeS = 0;  // the first block end where it occurs
  long double rmsErrorPct = 0;
  long double meanErrorPct = 0;
  long double finalErrorPct = 0;  // at the last block end
  std::optional<long double> trueEmptyTimeS;   // first block end with stored charge <= 0
  std::optional<long double> gaugeEmptyTimeS;  // first block end with the estimate <= 0
  std::optional<float> learnedOffset;          // when the run ended with an empty cell
  long double trueOffset = 0;                  // the true cell's self-discharge offset
  // The discharges in which either model read empty, in order; the first
  // gives the lateness a single discharge shows.
  std::vector<Discharge> discharges;
};

// The figures a report and a study's results table give, by name, in this
// order: the error figures over the blocks (none while no block has ended),
// and the two empty times (none while that model never read empty). Both
// outputs take the names and values from here, so a study's row and a lone
// run's report cannot drift apart.
struct FigureName {
  std::string_view name;
  std::string_view meaning;
};
inline constexpr FigureName kFigureNames[] = {
    {"max_abs_error_pct", "largest magnitude of the error, % of full charge"},
    {"max_error_pct", "the signed error where its magnitude is largest, %"},
    {"max_error_time_s", "simulated time of that error, s"},
    {"rms_error_pct", "root mean square of the error over the blocks, %"},
    {"mean_error_pct", "mean error over the blocks, %"},
    {"final_error_pct", "error at the last block end, %"},
    {"true_empty_time_s", "first block end with the true cell empty, s"},
    {"gauge_empty_time_s", "first block end with the gauge reading empty, s"},
};
inline constexpr std::size_t kFigureCount = std::size(kFigureNames);
// In the order of kFigureNames; a value that does not exist, or is not
// finite, is none.
std::array<std::optional<double>, kFigureCount> figureValues(const Figures& f);

// The true and the gauge state of charge and the error, in percent, of a
// state: stored charge and gauge estimate over fullCharge.
struct SocPoint {
  long double trueSocPct;
  long double gaugeSocPct;
  long double errorPct;
};
SocPoint socOf(const engine::State& s);
// The same with another gauge's estimate (CA·s) in place of the built-in
// gauge's.
SocPoint socOf(const engine::State& s, long double gaugeEstimate);

// The block samples kept of a run: a run that never ends would otherwise
// grow them without bound (144 a day). At this many, every other sample but
// the last is dropped, keeping of each pair the one with the larger error,
// so the error's extremes and the run's last block stay. 1 MB at most.
inline constexpr std::size_t kMaxSamples = std::size_t{1} << 16;

// Follows one run at a time: start() at its start, blockEnded() after every
// block's accounting, finish() when it has ended. A nested run started in
// the pump starts the tracker anew; the outer run's last block is then
// counted on top of the nested run's, as the engine's state is. A run that
// ends before it starts leaves no figures.
class Tracker {
 public:
  void start();
  // s: the state of the run followed.
  void blockEnded(const engine::State& s, const run::BlockEnd& block);
  // The same for a gauge beside the built-in one, whose estimate (CA·s) is
  // given.
  void blockEnded(const engine::State& s, const run::BlockEnd& block, long double gaugeEstimate);
  // learnsOffset: the gauge followed is the built-in one, whose learned
  // offset the state holds.
  void finish(const engine::State& s, run::RunEnd end, std::string_view message,
              bool learnsOffset = true);

  Figures figures() const;
  // In time order; thinned once a run has kMaxSamples of them, so that a
  // sample may stand for several blocks. The figures count every block.
  const std::vector<Sample>& samples() const { return samples_; }
  const std::vector<Warning>& warnings() const { return warnings_; }
  bool running() const { return running_; }
  // Whether a run has started since the tracker was made: a new session
  // starts from a tracker that has seen none.
  bool started() const { return started_; }
  // How the last run ended, and its error message; meaningful once it has.
  run::RunEnd end() const { return end_; }
  const std::string& errorMessage() const { return errorMessage_; }

 private:
  void warnOnce(WarningKind kind, long double timeS, std::string text);
  void thinSamples();

  bool running_ = false;
  bool started_ = false;
  // Something of a run since the last finish(): a start or a block. A run
  // that ends without either never started (a setting it could not read),
  // and the figures of the run before are not its own.
  bool runSeen_ = false;
  run::RunEnd end_ = run::RunEnd::Stopped;
  std::string errorMessage_;
  std::vector<Sample> samples_;
  std::vector<Warning> warnings_;
  Figures figures_;
  long double sumError_ = 0;
  long double sumSquares_ = 0;
  long double lastDischarged_ = 0;  // dischargedCharge at the previous block end
  // The stored charge and the gauge's estimate at the previous block end,
  // CA·s, to tell a refilling charge.
  std::optional<long double> lastStored_;
  std::optional<long double> lastEstimate_;
  Discharge discharge_;  // the discharge under way
};

// How a run ended, in words: "the cell is empty", "Stop was pressed", "the
// profile or protocol ended", "an error", "internal error".
std::string_view endText(run::RunEnd end);

// The figures and warnings as lines of text for a window or a picture, with
// times in days and the given decimal separator.
std::vector<std::string> summaryLines(const Tracker& tracker, std::string_view decimalSeparator);

// A number in fixed notation with `decimals` digits after the separator,
// independent of the C library's locale.
std::string fixedText(long double value, int decimals, std::string_view decimalSeparator = ".");

}  // namespace model::accuracy
