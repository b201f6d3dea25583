/*
 * Measures how far the gauge's estimate strays from the cell's stored charge over one run and
 * turns that into figures, warnings and text. A run calls start, then blockEnded after each block,
 * then finish. blockEnded adds to running sums, extremes and samples, while figures derives the
 * averages from them on request, so it can be read mid-run too. figureValues lays the result out
 * in a fixed order with gaps for values that do not exist, and summaryLines words it for a reader.
 */
#include "core/accuracy.h"

#include <charconv>
#include <cmath>

#include "core/numtext.h"

namespace accuracy {

namespace {

constexpr long double kSecondsPerDay = 86400;

// Seconds as days with two decimals: 129600 s gives "1.50".
std::string daysText(long double timeS, std::string_view separator) {
  return fixedText(timeS / kSecondsPerDay, 2, separator);
}

// A signed error in percentage points, with its sign always shown.
std::string signedText(long double value, int decimals, std::string_view separator) {
  std::string text = fixedText(value, decimals, separator);
  // fixedText has already dropped the minus of a value that rounds to zero, so -0.0004 at three
  // decimals comes out as "+0.000".
  if (text.front() != '-') text.insert(text.begin(), '+');
  return text;
}

}  // namespace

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

// Both percentages share the divisor fullCharge, and the error is gauge minus true, so a positive
// error means the gauge reads too high. With a full charge of 2, 1 stored and 1.1 estimated, this
// gives 50, 55 and +5.
SocPoint socOf(const engine::State& s) {
  // Plain extended arithmetic: the figures only look at the state, and a
  // run whose charges are finite gives finite percentages here.
  const long double full = s.fullCharge;
  const long double trueSoc = engine::storedCharge(s) / full * 100;
  const long double gaugeSoc = engine::gaugeEstimate(s) / full * 100;
  return {trueSoc, gaugeSoc, gaugeSoc - trueSoc};
}

std::string fixedText(long double value, int decimals, std::string_view decimalSeparator) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  char buffer[128];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  // "-0.00" says nothing a plain 0 does not.
  if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') text.erase(0, 1);
  // to_chars ignores the locale and writes a point, so this is the one place where the caller's
  // separator goes in; it may be longer than one character.
  const std::size_t point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, decimalSeparator);
  return text;
}

// Replacing the whole object clears the sums, samples, warnings and lastDischarged_ of an earlier
// run. The flag has to be set after that, or the assignment would overwrite it.
void Tracker::start() {
  *this = Tracker{};
  running_ = true;
}

// Keeps the first warning of each kind and drops later ones, so timeS tells when the condition
// first appeared.
void Tracker::warnOnce(WarningKind kind, long double timeS, std::string text) {
  for (const Warning& w : warnings_)
    if (w.kind == kind) return;
  warnings_.push_back({kind, timeS, std::move(text)});
}

void Tracker::blockEnded(const engine::State& s, const run::BlockEnd& block) {
  const SocPoint soc = socOf(s);
  const long double time = s.simTime;
  Figures& f = figures_;
  ++f.blocks;
  const long double magnitude = std::fabs(soc.errorPct);
  // Strictly larger: the first block end where the largest error occurs.
  if (f.blocks == 1 || magnitude > f.maxAbsErrorPct) {
    // The signed error and its time move together with the magnitude: errors of +2, -3, +3 leave
    // -3 and the time of the second block.
    f.maxAbsErrorPct = magnitude;
    f.maxErrorPct = soc.errorPct;
    f.maxErrorTimeS = time;
  }
  // Only sums are kept here; figures divides them. Errors of 1 and -3 give sums of -2 and 10,
  // hence a mean of -1 and an rms of about 2.236.
  sumError_ += soc.errorPct;
  sumSquares_ += soc.errorPct * soc.errorPct;
  f.finalErrorPct = soc.errorPct;
  // Each empty time is set once and then held, even if charging lifts the value above zero again.
  // It is the end of the block in which the crossing was seen, not the exact moment.
  if (!f.trueEmptyTimeS && engine::storedCharge(s) <= 0) f.trueEmptyTimeS = time;
  if (!f.gaugeEmptyTimeS && engine::gaugeEstimate(s) <= 0) f.gaugeEmptyTimeS = time;
  samples_.push_back({static_cast<double>(time), static_cast<float>(soc.trueSocPct),
                      static_cast<float>(soc.gaugeSocPct), static_cast<float>(soc.errorPct)});

  if (block.clipped) {
    // Two to the power of adcBits: 12 bits give 4096.
    const long double fullScale = std::ldexp(1.0L, s.adcBits);
    warnOnce(WarningKind::ConverterClipped, block.clipTimeS,
             "the converter reached full scale (code " +
                 numtext::integerText(static_cast<std::int64_t>(fullScale)) +
                 "), where every larger current reads the same: the gauge counts less than "
                 "the load draws");
  }
  // Compares with the total at the previous block end, so lastDischarged_ must be updated at every
  // block, whether or not a warning follows. Without this test, a block at rest or on charge that
  // counts nothing would be reported as well.
  const bool discharging = s.dischargedCharge > lastDischarged_;
  lastDischarged_ = s.dischargedCharge;
  if (block.adc && block.counted == 0 && discharging) {
    const long double step = 1 / (s.rSense * std::ldexp(1.0L, s.adcBits));
    warnOnce(WarningKind::BelowOneStep, time,
             "the current lay below one converter step (" + numtext::numberText(step) +
                 " CA): the gauge counted nothing for a whole block while the cell discharged");
  }
}

void Tracker::finish(const engine::State& s, run::RunEnd end, std::string_view message) {
  running_ = false;
  end_ = end;
  errorMessage_ = std::string(message);
  figures_.trueOffset = s.sdOfs;
  if (end == run::RunEnd::Empty) {
    // Set only when the run ended empty; after any other end it stays unset and summaryLines
    // leaves both offsets out.
    figures_.learnedOffset = s.learnedOfs;
    // Written as a negated range check so that a NaN, which fails both comparisons, is warned
    // about too.
    if (!(s.learnedOfs >= 0 && s.learnedOfs <= 1))
      warnOnce(WarningKind::LearnedOffsetOutOfRange, s.simTime,
               "the learned offset " + numtext::numberText(s.learnedOfs) + " lies outside 0 to 1");
  }
  if (end == run::RunEnd::InternalError)
    warnOnce(WarningKind::InternalError, s.simTime,
             "the run ended with \"internal error\": the load's step charge was negative");
}

// Works on a copy, leaving the tracker's sums untouched; with no blocks the division is skipped.
Figures Tracker::figures() const {
  Figures f = figures_;
  if (f.blocks > 0) {
    const auto n = static_cast<long double>(f.blocks);
    f.meanErrorPct = sumError_ / n;
    f.rmsErrorPct = std::sqrt(sumSquares_ / n);
  }
  return f;
}

// The order of the returned values is what callers rely on to match cells to names, so a new
// figure must keep its place in both.
std::array<std::optional<double>, kFigureCount> figureValues(const Figures& f) {
  const auto value = [](long double v) -> std::optional<double> {
    const auto d = static_cast<double>(v);
    // Tested after narrowing, so a value too large for a double also yields none.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
  };
  // Before the first block the fields hold no measurement, and a zero there would pass for a
  // perfect gauge.
  const auto overBlocks = [&](long double v) { return f.blocks > 0 ? value(v) : std::nullopt; };
  const auto time = [&](const std::optional<long double>& t) {
    return t ? value(*t) : std::nullopt;
  };
  return {overBlocks(f.maxAbsErrorPct), overBlocks(f.maxErrorPct),  overBlocks(f.maxErrorTimeS),
          overBlocks(f.rmsErrorPct),    overBlocks(f.meanErrorPct), overBlocks(f.finalErrorPct),
          time(f.trueEmptyTimeS),       time(f.gaugeEmptyTimeS)};
}

std::vector<std::string> summaryLines(const Tracker& tracker, std::string_view sep) {
  const Figures f = tracker.figures();
  std::vector<std::string> lines;
  if (f.blocks == 0) {
    lines.emplace_back(tracker.running() ? "the first block is under way"
                                         : "no block completed: no figures");
  } else {
    lines.push_back("largest error " + signedText(f.maxErrorPct, 3, sep) + " % at day " +
                    daysText(f.maxErrorTimeS, sep) + ";  rms " + fixedText(f.rmsErrorPct, 3, sep) +
                    " %;  mean " + signedText(f.meanErrorPct, 3, sep) + " %");
    // blockEnded adds a sample whenever it counts a block, so back() has an element here.
    lines.push_back("error at the last block " + signedText(f.finalErrorPct, 3, sep) + " % (" +
                    numtext::integerText(f.blocks) + " blocks, day " +
                    daysText(static_cast<long double>(tracker.samples().back().timeS), sep) + ")");
    std::string empty = "true cell empty ";
    empty += f.trueEmptyTimeS ? "at day " + daysText(*f.trueEmptyTimeS, sep) : "not yet";
    empty += ";  gauge reads empty ";
    empty += f.gaugeEmptyTimeS ? "at day " + daysText(*f.gaugeEmptyTimeS, sep) : "never";
    if (f.trueEmptyTimeS && f.gaugeEmptyTimeS) {
      // Negative when the gauge reached empty first: true empty at 259200 s and gauge empty at
      // 216000 s give "0.50 days early". Equal times add nothing.
      const long double late = *f.gaugeEmptyTimeS - *f.trueEmptyTimeS;
      if (late < 0) empty += " (" + daysText(-late, sep) + " days early)";
      if (late > 0) empty += " (" + daysText(late, sep) + " days late)";
    }
    lines.push_back(empty);
  }
  if (!tracker.running()) {
    std::string end = "run ended: ";
    end += endName(tracker.end());
    if (!tracker.errorMessage().empty()) end += " (" + tracker.errorMessage() + ")";
    if (f.learnedOffset)
      end += ";  learned offset " + numtext::numberText(*f.learnedOffset, sep) + ", true cell " +
             numtext::numberText(f.trueOffset, sep);
    lines.push_back(end);
  }
  for (const Warning& w : tracker.warnings())
    lines.push_back("! day " + daysText(w.timeS, sep) + ": " + w.text);
  return lines;
}

}  // namespace accuracy
