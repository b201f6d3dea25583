/*
 * Words a run's accuracy figures and warnings for a reader, and computes a file's SHA-256 with
 * GLib. The accuracy line and the advice pass their numbers through two local formatters, one for
 * signed errors and one for plain values. The clipping advice also uses the converter's full-scale
 * formula, both to state the present limit and to derive a resistor that fits the run's current.
 */
#include "core/report_text.h"

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "core/report_plot.h"

namespace report_text {

namespace {

// Always one decimal: 21.64 gives "+21.6" and -3.25 keeps the minus of its formatted text.
// Anything that rounds to zero, such as 0.04, loses its sign.
std::string signedPoints(long double value) {
  const std::string text = accuracy::fixedText(value, 1, ".");
  // A zero that rounds from below reads "-0.0": no sign for nothing.
  if (text == "0.0" || text == "-0.0") return "0.0";
  return value > 0 ? "+" + text : text;
}

// A number for a reader: four significant digits, no exponent below 1e9.
std::string roundedText(long double value) {
  const long double magnitude = std::fabs(value);
  const int decimals = magnitude >= 1000  ? 0
                       : magnitude >= 100 ? 1
                       : magnitude >= 10  ? 2
                       : magnitude >= 1   ? 3
                                          : 5;
  std::string text = accuracy::fixedText(value, decimals, ".");
  // Whole numbers have no point and must keep their zeros, or 1500 would read "15".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

std::string accuracyLine(const accuracy::Tracker& tracker) {
  const accuracy::Figures f = tracker.figures();
  std::string line = "gauge error: ";
  // The error figures describe completed blocks, so with none only the warning count follows.
  if (f.blocks == 0) {
    line += "no block completed";
  } else {
    line += "largest " + signedPoints(f.maxErrorPct) + " points at " +
            report_plot::spanText(f.maxErrorTimeS) + ", final " + signedPoints(f.finalErrorPct);
    if (f.gaugeEmptyTimeS) {
      line += ", gauge reads empty at " + report_plot::spanText(*f.gaugeEmptyTimeS);
      if (f.trueEmptyTimeS && *f.trueEmptyTimeS != *f.gaugeEmptyTimeS) {
        // Positive when the gauge reads empty after the true cell; the sign picks the word and the
        // span is printed without it.
        const long double late = *f.gaugeEmptyTimeS - *f.trueEmptyTimeS;
        line += " (" + report_plot::spanText(std::fabs(late)) + (late > 0 ? " late)" : " early)");
      }
    } else {
      line += ", gauge never reads empty";
    }
  }
  const std::size_t warnings = tracker.warnings().size();
  line += "; " + (warnings == 0
                      ? std::string("no warnings")
                      : std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings"));
  return line;
}

// The current at which the code equals 2^bits, with offset and gain error taken into account. At 1
// V/CA, no offset and a gain error of 25 % it is 1 / 1.25 = 0.8 CA.
long double Converter::fullScaleCurrent() const {
  const long double steps = std::ldexp(1.0L, static_cast<int>(bits));
  return (steps - offset) / (rsense * steps * (1 + gainPct / 100));
}

std::string warningAdvice(const accuracy::Warning& warning, const Converter& converter,
                          std::optional<long double> largestCurrentCA) {
  switch (warning.kind) {
    case accuracy::WarningKind::ConverterClipped: {
      std::string text =
          "The converter's code reached its full scale, so every larger current was counted as "
          "the full-scale current of " +
          roundedText(converter.fullScaleCurrent()) +
          " CA and the gauge missed the rest of the charge. ";
      // Without a known current above zero there is nothing to divide by, and only the general
      // advice can be given.
      if (largestCurrentCA && *largestCurrentCA > 0) {
        // A resistor of 1 V/CA makes the quotient below the limiting resistor itself. If full
        // scale is then 1 CA and the run drew 6 CA, the limit is 0.1667, the power 0.01, and 16.67
        // is cut to 16: 0.16 V/CA, with full scale at 6.25 CA.
        const Converter needed{1, converter.bits, converter.offset, converter.gainPct};
        // Full scale falls in proportion to the sense resistor.
        const long double limit = needed.fullScaleCurrent() / *largestCurrentCA;
        // Rounded down to two significant digits, a value one can order.
        const long double power = std::pow(10.0L, std::floor(std::log10(limit)) - 1);
        const long double rsense = std::floor(limit / power) * power;
        text += "The run drew up to " + roundedText(*largestCurrentCA) +
                " CA: a sense resistor of " + roundedText(rsense) + " V/CA or less (now " +
                roundedText(converter.rsense) +
                " V/CA) keeps that current inside the converter's range.";
      } else {
        text += "Try a smaller sense resistor, which raises the full-scale current.";
      }
      return text;
    }
    case accuracy::WarningKind::BelowOneStep:
      return "For a whole block of discharge the gauge counted nothing: the current stayed below "
             "one step of the converter, and the gauge cannot see it. Try a finer converter (more "
             "bits) or a larger sense resistor.";
    case accuracy::WarningKind::LearnedOffsetOutOfRange:
      return "The self-discharge offset the gauge learned lies outside 0 to 1, which no cell "
             "shows: the learning was misled, usually by the count's own error. Look at the "
             "converter's errors and the self-discharge settings before trusting the learned "
             "offset.";
    case accuracy::WarningKind::InternalError:
      return "The model stopped with an internal error; the figures cover the blocks completed "
             "before it. Look for settings far outside their usual range.";
  }
  // Reached only by a kind that has no case above; its advice is empty.
  return {};
}

// Reads the file in pieces, so its size does not decide the memory used. An empty file still has a
// digest, that of no bytes; none is returned only when opening or reading fails.
std::optional<std::string> fileSha256(const std::string& path) {
  // Binary mode keeps the bytes unchanged on platforms that translate line ends. The pointer
  // closes the file on every return, and does nothing if it was not opened.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) return {};
  const std::unique_ptr<GChecksum, void (*)(GChecksum*)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                             &g_checksum_free);
  unsigned char buffer[1 << 16];
  std::size_t n = 0;
  // The last piece is usually shorter than the buffer, so only the n bytes just read are added.
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    g_checksum_update(sum.get(), buffer, static_cast<gssize>(n));
  // A read returns 0 both at the end and on an error. Without this check a file that broke off
  // half way would get the digest of its first part.
  if (std::ferror(file.get())) return {};
  // GLib owns the text and frees it with the checksum, so it is copied before `sum` goes. Asking
  // for it also closes the checksum to further data.
  return std::string(g_checksum_get_string(sum.get()));
}

}  // namespace report_text
