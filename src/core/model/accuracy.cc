/*
 * Follows a run block by block and condenses the gap between gauge and true cell into figures,
 * warnings and text. Tracker::start clears everything, each blockEnded converts the state to
 * percentages through socOf and updates extremes, sums, empty times, samples and warnings, and
 * finish records how the run ended. The sums stay raw while the run goes on; figures() derives
 * mean and rms on a copy, so it can be called at any moment. figureValues and summaryLines only
 * read such a copy, the first for numeric output and the second for display.
 */
#include "core/model/accuracy.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/text/numtext.h"

namespace model::accuracy {

namespace {

constexpr long double kSecondsPerDay = 86400;

// Two decimals resolve 0.01 day, or 864 s: 129600 s becomes "1.50".
std::string daysText(long double timeS, std::string_view separator) {
  return fixedText(timeS / kSecondsPerDay, 2, separator);
}

// A signed error in percentage points, with its sign always shown.
std::string signedText(long double value, int decimals, std::string_view separator) {
  // The sign is judged after rounding. At three decimals −0.0004 comes back from fixedText as
  // "0.000" and so is shown as "+0.000".
  std::string text = fixedText(value, decimals, separator);
  if (text.front() != '-') text.insert(text.begin(), '+');
  return text;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new kind lacks a name; the final return
// covers values outside the enumeration.
std::string_view kindName(WarningKind kind) {
  switch (kind) {
    case WarningKind::ConverterClipped:
      return "converter_clipped";
    case WarningKind::BelowOneStep:
      return "below_one_step";
    case WarningKind::LearnedOffsetOutOfRange:
      return "learned_offset_out_of_range";
    case WarningKind::InternalError:
      return "internal_error";
    case WarningKind::StoredAboveFull:
      return "stored_above_full";
  }
  return "unknown";
}

// Wording for people, used in the last line of the summary; endName gives the same ends as short
// identifiers.
std::string_view endText(run::RunEnd end) {
  switch (end) {
    case run::RunEnd::Empty:
      return "the cell is empty";
    case run::RunEnd::Stopped:
      return "Stop was pressed";
    case run::RunEnd::ScheduleEnded:
      return "the profile or protocol ended";
    case run::RunEnd::Error:
      return "an error";
    case run::RunEnd::InternalError:
      return "internal error";
  }
  return "unknown";
}

std::string_view endName(run::RunEnd end) {
  switch (end) {
    case run::RunEnd::Empty:
      return "empty";
    case run::RunEnd::Stopped:
      return "stopped";
    case run::RunEnd::ScheduleEnded:
      return "schedule_ended";
    case run::RunEnd::Error:
      return "error";
    case run::RunEnd::InternalError:
      return "internal_error";
  }
  return "unknown";
}

SocPoint socOf(const engine::State& s) {
  return socOf(s, engine::gaugeEstimate(s));
}

// With a full charge of 3600, 1800 stored and an estimate of 1980, the result is 50 %, 55 % and an
// error of +5 points. fullCharge must not be 0, or the percentages are no longer finite.
SocPoint socOf(const engine::State& s, long double gaugeEstimate) {
  // Plain extended arithmetic: the figures only look at the state, and a
  // run whose charges are finite gives finite percentages here.
  const long double full = s.fullCharge;
  const long double trueSoc = engine::storedCharge(s) / full * 100;
  const long double gaugeSoc = gaugeEstimate / full * 100;
  return {trueSoc, gaugeSoc, gaugeSoc - trueSoc};
}

// std::to_chars ignores the locale and writes a point, which is then exchanged for the caller's
// separator. The value is narrowed to double first, so digits beyond that precision aren't those
// of the long double.
std::string fixedText(long double value, int decimals, std::string_view decimalSeparator) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  char buffer[128];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  // "-0.00" says nothing a plain 0 does not.
  if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') text.erase(0, 1);
  // With 0 decimals there is no point and nothing to replace. The separator may have any length.
  const std::size_t point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, decimalSeparator);
  return text;
}

// The assignment resets every field, including figures and warnings of the run before, so the
// flags have to be set after it.
void Tracker::start() {
  *this = Tracker{};
  running_ = true;
  started_ = true;
  runSeen_ = true;
}

// A linear search is enough, as the list holds at most one entry per kind. Later occurrences are
// dropped together with their text and time.
void Tracker::warnOnce(WarningKind kind, long double timeS, std::string text) {
  for (const Warning& w : warnings_)
    if (w.kind == kind) return;
  warnings_.push_back({kind, timeS, std::move(text)});
}

void Tracker::blockEnded(const engine::State& s, const run::BlockEnd& block) {
  blockEnded(s, block, engine::gaugeEstimate(s));
}

// The order inside matters: the refill test needs the previous block's charges, so they are
// overwritten only after it, and the empty times of the current discharge are set only once a
// finished one has been put away.
void Tracker::blockEnded(const engine::State& s, const run::BlockEnd& block,
                         long double gaugeEstimate) {
  // Set here as well as in start, so blocks that arrive after a nested run has finished still
  // count as a run for the next finish.
  runSeen_ = true;
  const SocPoint soc = socOf(s, gaugeEstimate);
  const long double time = s.simTime;
  Figures& f = figures_;
  ++f.blocks;
  const long double magnitude = std::fabs(soc.errorPct);
  // Strictly larger: the first block end where the largest error occurs.
  if (f.blocks == 1 || magnitude > f.maxAbsErrorPct) {
    // The first block always enters, even with an error of 0; otherwise the time of the largest
    // error would stay at 0 instead of that block's end.
    f.maxAbsErrorPct = magnitude;
    f.maxErrorPct = soc.errorPct;
    f.maxErrorTimeS = time;
  }
  sumError_ += soc.errorPct;
  sumSquares_ += soc.errorPct * soc.errorPct;
  f.finalErrorPct = soc.errorPct;
  const long double stored = engine::storedCharge(s);
  const long double estimate = gaugeEstimate;
  // These two belong to the whole run and are never cleared by a refill, unlike the pair kept in
  // discharge_.
  if (!f.trueEmptyTimeS && stored <= 0) f.trueEmptyTimeS = time;
  if (!f.gaugeEmptyTimeS && estimate <= 0) f.gaugeEmptyTimeS = time;
  // Both models charged since the last block end: a discharge in which a
  // model read empty is over, and the next empty belongs to the next one.
  const bool refilled =
      lastStored_ && stored > *lastStored_ && lastEstimate_ && estimate > *lastEstimate_;
  // Suppose stored charge goes 10, 0, 5, 0 and the estimate 12, 1, 6, 0. The third block raises
  // both, which closes a discharge where only the true cell read empty; the fourth gives the next
  // discharge both times. On the first block there are no previous values, so nothing can be
  // closed.
  if (refilled && (discharge_.trueEmptyTimeS || discharge_.gaugeEmptyTimeS)) {
    f.discharges.push_back(discharge_);
    discharge_ = {};
  }
  lastStored_ = stored;
  lastEstimate_ = estimate;
  if (!discharge_.trueEmptyTimeS && stored <= 0) discharge_.trueEmptyTimeS = time;
  if (!discharge_.gaugeEmptyTimeS && estimate <= 0) discharge_.gaugeEmptyTimeS = time;
  // Thinning before the append keeps the vector from ever exceeding kMaxSamples. From 65536
  // samples it leaves 32769, and this block makes 32770.
  if (samples_.size() == kMaxSamples) thinSamples();
  samples_.push_back({static_cast<double>(time), static_cast<float>(soc.trueSocPct),
                      static_cast<float>(soc.gaugeSocPct), static_cast<float>(soc.errorPct)});

  if (block.clipped) {
    // Two to the power of the converter's bits: 10 bits give code 1024 in the message.
    const long double fullScale = std::ldexp(1.0L, s.adcBits);
    warnOnce(WarningKind::ConverterClipped, block.clipTimeS,
             "the converter reached full scale (code " +
                 text::numtext::integerText(static_cast<std::int64_t>(fullScale)) +
                 "), where every larger current reads the same: the gauge counts less than "
                 "the load draws");
  }
  // No step of the model charges the cell beyond full; a stored charge above
  // it comes from settings outside the model's range (a negative trickle
  // current, a self-discharge law that gains charge), and every figure
  // after it compares the gauge with an impossible cell.
  if (engine::storedCharge(s) > s.fullCharge)
    warnOnce(WarningKind::StoredAboveFull, time,
             "the true cell stored " + text::numtext::numberText(engine::storedCharge(s)) +
                 " CA·s, more than its full charge of " + text::numtext::numberText(s.fullCharge) +
                 " CA·s: the settings lie outside the cell model");
  // Tells whether the discharge counter grew during this block. The previous value must be updated
  // at every block end, warning or not, or a later idle block would look like a discharge.
  const bool discharging = s.dischargedCharge > lastDischarged_;
  lastDischarged_ = s.dischargedCharge;
  if (block.adc && block.counted == 0 && discharging) {
    // The smallest current that changes the code. With rSense 0.5 and 10 bits it is 1/512, about
    // 0.00195 CA; a larger rSense or more bits make it smaller.
    const long double step = 1 / (s.rSense * std::ldexp(1.0L, s.adcBits));
    warnOnce(WarningKind::BelowOneStep, time,
             "the current lay below one converter step (" + text::numtext::numberText(step) +
                 " CA): the gauge counted nothing for a whole block while the cell discharged");
  }
}

// Works in place: the write index never passes the read index, so no sample is overwritten before
// it has been looked at, and time order is kept.
void Tracker::thinSamples() {
  // Pairs from the start; the last sample stays as it is.
  std::size_t kept = 0;
  // Needs at least one sample, since size() − 1 would wrap on an empty vector; the caller gets
  // here only with a full one.
  const std::size_t last = samples_.size() - 1;
  for (std::size_t i = 0; i < last; i += 2) {
    const Sample& a = samples_[i];
    // When the samples before the last are odd in number, the final one has no partner and is
    // compared with itself.
    const Sample& b = i + 1 < last ? samples_[i + 1] : a;
    // On equal errors the earlier sample is kept.
    samples_[kept++] = std::fabs(b.errorPct) > std::fabs(a.errorPct) ? b : a;
  }
  samples_[kept++] = samples_[last];
  samples_.resize(kept);
}

// May be called for a run that never reached start or a block. runSeen_ tells that case apart, and
// clearing it here prepares the same test for the next run.
void Tracker::finish(const engine::State& s, run::RunEnd end, std::string_view message,
                     bool learnsOffset) {
  if (!runSeen_) {
    // A run that never started still ends: its end and message are shown,
    // the figures of the run before are not.
    *this = Tracker{};
    started_ = true;
  }
  runSeen_ = false;
  running_ = false;
  end_ = end;
  errorMessage_ = std::string(message);
  figures_.trueOffset = s.sdOfs;
  // An offset is reported only when the cell ran empty and the built-in gauge was followed;
  // otherwise learnedOffset stays unset and its range isn't checked.
  if (end == run::RunEnd::Empty && learnsOffset) {
    figures_.learnedOffset = s.learnedOfs;
    // Written as a negated range so that NaN, for which every comparison is false, also raises the
    // warning.
    if (!(s.learnedOfs >= 0 && s.learnedOfs <= 1))
      warnOnce(
          WarningKind::LearnedOffsetOutOfRange, s.simTime,
          "the learned offset " + text::numtext::numberText(s.learnedOfs) + " lies outside 0 to 1");
  }
  if (end == run::RunEnd::InternalError)
    warnOnce(WarningKind::InternalError, s.simTime,
             "the run ended with \"internal error\": the load's step charge was negative");
}

Figures Tracker::figures() const {
  Figures f = figures_;
  // The discharge under way is still outside the list. It is added to the copy only if a model has
  // read empty in it, so a run without any empty reading reports none.
  if (discharge_.trueEmptyTimeS || discharge_.gaugeEmptyTimeS) f.discharges.push_back(discharge_);
  // Errors of +3 and −4 give a mean of −0.5 and an rms of √12.5, about 3.54: opposite errors
  // cancel in the mean but not in the rms.
  if (f.blocks > 0) {
    const auto n = static_cast<long double>(f.blocks);
    f.meanErrorPct = sumError_ / n;
    f.rmsErrorPct = std::sqrt(sumSquares_ / n);
  }
  return f;
}

// Values are matched to kFigureNames by position alone, so an entry added or moved there has to be
// added or moved in the list returned here too.
std::array<std::optional<double>, kFigureCount> figureValues(const Figures& f) {
  // The test follows the narrowing, so a value too large for a double also becomes none.
  const auto value = [](long double v) -> std::optional<double> {
    const auto d = static_cast<double>(v);
    if (!std::isfinite(d)) return std::nullopt;
    return d;
  };
  // Before the first block the error figures are only their initial zeros, which would read as a
  // perfect gauge.
  const auto overBlocks = [&](long double v) { return f.blocks > 0 ? value(v) : std::nullopt; };
  const auto time = [&](const std::optional<long double>& t) {
    return t ? value(*t) : std::nullopt;
  };
  return {overBlocks(f.maxAbsErrorPct), overBlocks(f.maxErrorPct),  overBlocks(f.maxErrorTimeS),
          overBlocks(f.rmsErrorPct),    overBlocks(f.meanErrorPct), overBlocks(f.finalErrorPct),
          time(f.trueEmptyTimeS),       time(f.gaugeEmptyTimeS)};
}

namespace {

// A discharge's empty times and the gauge's lateness, in days.
std::string dischargeText(const Discharge& d, std::string_view sep, bool oneOfSeveral) {
  std::string text = "true cell empty ";
  text += d.trueEmptyTimeS ? "at day " + daysText(*d.trueEmptyTimeS, sep) : "not yet";
  text += ";  gauge reads empty ";
  text += d.gaugeEmptyTimeS ? "at day " + daysText(*d.gaugeEmptyTimeS, sep) : "never";
  // Among several discharges a bare "never" would be misleading, as the gauge may have read empty
  // in another one.
  if (oneOfSeveral && d.trueEmptyTimeS && !d.gaugeEmptyTimeS) text += " in this discharge";
  // Only present when both models read empty. True cell at day 10 and gauge at day 11 gives "(1.00
  // days late)"; an early gauge has its sign turned for the text, and equal times add nothing.
  if (const std::optional<long double> late = d.lateS()) {
    if (*late < 0) text += " (" + daysText(-*late, sep) + " days early)";
    if (*late > 0) text += " (" + daysText(*late, sep) + " days late)";
  }
  return text;
}

// The discharges after the first shown one by one, up to this many.
constexpr std::size_t kDischargeLines = 6;

}  // namespace

// Lines appear in a fixed order: error figures, discharges, how the run ended, warnings. A run
// under way gets no end line, but its warnings already show.
std::vector<std::string> summaryLines(const Tracker& tracker, std::string_view sep) {
  const Figures f = tracker.figures();
  std::vector<std::string> lines;
  if (!tracker.started()) return {"no run yet"};
  if (f.blocks == 0) {
    lines.emplace_back(tracker.running() ? "the first block is under way"
                                         : "no block completed: no figures");
  } else {
    lines.push_back("error in percentage points: largest " + signedText(f.maxErrorPct, 3, sep) +
                    " at day " + daysText(f.maxErrorTimeS, sep) + ";  rms " +
                    fixedText(f.rmsErrorPct, 3, sep) + ";  mean " +
                    signedText(f.meanErrorPct, 3, sep));
    // samples() can't be empty here: every counted block appends one, and thinning keeps the last,
    // so its time is that of the latest block.
    lines.push_back("error at the last block " + signedText(f.finalErrorPct, 3, sep) +
                    " percentage points (" + text::numtext::integerText(f.blocks) +
                    " blocks, day " +
                    daysText(static_cast<long double>(tracker.samples().back().timeS), sep) + ")");
    // An empty Discharge stands in when no model has read empty, giving "not yet" for the cell and
    // "never" for the gauge.
    if (f.discharges.empty()) {
      lines.push_back(dischargeText({}, sep, false));
    } else if (f.discharges.size() == 1) {
      lines.push_back(dischargeText(f.discharges.front(), sep, false));
    } else {
      // A cycle: each discharge's gauge reading against the true cell's.
      const std::size_t shown = std::min(f.discharges.size(), kDischargeLines);
      for (std::size_t i = 0; i < shown; ++i)
        lines.push_back("discharge " +
                        text::numtext::integerText(static_cast<std::int64_t>(i + 1)) + ": " +
                        dischargeText(f.discharges[i], sep, true));
      // Nine discharges give six lines and then "and 3 more discharges".
      if (f.discharges.size() > shown)
        lines.push_back(
            "and " +
            text::numtext::integerText(static_cast<std::int64_t>(f.discharges.size() - shown)) +
            " more discharges (each in the report)");
    }
  }
  if (!tracker.running()) {
    std::string end = "run ended: ";
    end += endText(tracker.end());
    if (!tracker.errorMessage().empty()) end += " (" + tracker.errorMessage() + ")";
    if (f.learnedOffset)
      end += ";  learned offset " + text::numtext::numberText(*f.learnedOffset, sep) +
             ", true cell " + text::numtext::numberText(f.trueOffset, sep);
    lines.push_back(end);
  }
  // Listed in the order they were recorded, each with the time of its first occurrence; for a
  // clipped converter that is the moment of clipping rather than the block's end.
  for (const Warning& w : tracker.warnings())
    lines.push_back("! day " + daysText(w.timeS, sep) + ": " + w.text);
  return lines;
}

}  // namespace model::accuracy
