/*
 * Turns the gauge plugin arguments of a run into a GaugeChoice, one argument per call, and then
 * judges that choice as a whole. Parsing refuses what is malformed or repeated at once; conflicts
 * between options wait for the final check, which must therefore run after the last argument.
 * Requirements take a second path: they are split into figure, operator and limit while parsing,
 * and compared with the run's values afterwards by that same operator text.
 */
#include "cli/gauge_options.h"

#include <cmath>

#include "cli/args.h"
#include "core/model/accuracy.h"
#include "core/text/numtext.h"

namespace cli {

namespace {

// substr cuts the length to what s holds, so an argument shorter than the prefix simply compares
// unequal.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool knownFigure(std::string_view name) {
  for (const model::accuracy::FigureName& f : model::accuracy::kFigureNames)
    if (f.name == name) return true;
  // The report writes these two offsets beside the table's figures, so they are accepted here by
  // name.
  return name == "learned_offset" || name == "true_offset";
}

// Splits at the first < or >: "max_abs_error_pct<=2" has it at index 17, giving that figure, the
// operator "<=" and, from index 19, the value "2". Nothing is trimmed, so a space before the
// operator becomes part of the figure's name and is refused.
Requirement parseRequirement(std::string_view text) {
  const std::size_t at = text.find_first_of("<>");
  if (at == std::string_view::npos || at == 0)
    throw UsageError("--require takes FIGURE<=VALUE (or <, >=, >), not '" + std::string(text) +
                     "'");
  Requirement r;
  r.text = std::string(text);
  r.figure = std::string(text.substr(0, at));
  // The size test comes first because the operator may be the last character.
  const bool orEqual = at + 1 < text.size() && text[at + 1] == '=';
  r.op = std::string(text.substr(at, orEqual ? 2 : 1));
  if (!knownFigure(r.figure))
    throw UsageError("--require names no figure of the report: '" + r.figure + "'");
  const std::string value(text.substr(at + r.op.size()));
  try {
    r.value = text::numtext::textToNumber(value, ".");
  } catch (const std::exception&) {
    throw UsageError("--require compares with a number, not '" + value + "'");
  }
  return r;
}

}  // namespace

// Each prefix ends in its equals sign, so "--gauge=" cannot swallow "--gauge-param=" and the order
// of the tests does not matter. False leaves the argument to the caller, with choice untouched.
bool parseGaugeOption(std::string_view arg, GaugeChoice& choice) {
  constexpr std::string_view kGauge = "--gauge=";
  constexpr std::string_view kParam = "--gauge-param=";
  constexpr std::string_view kTimeout = "--gauge-timeout=";
  if (startsWith(arg, kGauge)) {
    const std::string_view path = arg.substr(kGauge.size());
    if (path.empty()) throw UsageError("--gauge needs a plugin file");
    choice.plugins.push_back({std::string(path), ""});
    return true;
  }
  if (startsWith(arg, kParam)) {
    if (choice.plugins.empty()) {
      // Only noted here, and refused by checkGaugeChoice; a --gauge that follows does not clear
      // the flag.
      choice.paramBeforeGauge = true;
      return true;
    }
    std::string& params = choice.plugins.back().params;
    // The space goes only between texts: "a=1" and then "b=2" give "a=1 b=2".
    if (!params.empty()) params += ' ';
    params += arg.substr(kParam.size());
    return true;
  }
  constexpr std::string_view kRequire = "--require=";
  if (startsWith(arg, kRequire)) {
    choice.requirements.push_back(parseRequirement(arg.substr(kRequire.size())));
    return true;
  }
  if (arg == "--trust-session-gauges") {
    if (choice.trustSessionGauges) throw UsageError("--trust-session-gauges is given twice");
    choice.trustSessionGauges = true;
    return true;
  }
  if (arg == "--gauge-in-process") {
    if (choice.inProcess) throw UsageError("--gauge-in-process is given twice");
    choice.inProcess = true;
    return true;
  }
  if (startsWith(arg, kTimeout)) {
    if (choice.timeoutS) throw UsageError("--gauge-timeout is given twice");
    const std::string text(arg.substr(kTimeout.size()));
    long double seconds = 0;
    try {
      seconds = text::numtext::textToNumber(text, ".");
    } catch (const std::exception&) {
      throw UsageError("--gauge-timeout takes a number of seconds, not '" + text + "'");
    }
    // The range is tested in negated form so that a NaN, for which both comparisons are false, is
    // refused too. Exactly 86400, one day, still passes.
    if (!(seconds > 0 && seconds <= 86400))
      throw UsageError("--gauge-timeout takes a number of seconds above 0, not '" + text + "'");
    choice.timeoutS = seconds;
    return true;
  }
  return false;
}

// Needs the complete choice, since a --gauge may come after the options that depend on it.
void checkGaugeChoice(const GaugeChoice& choice) {
  if (choice.paramBeforeGauge) throw UsageError("--gauge-param needs a --gauge before it");
  // The session's plugins are known only once it is read.
  const bool mayHavePlugins = !choice.plugins.empty() || choice.trustSessionGauges;
  if (!mayHavePlugins && choice.inProcess)
    throw UsageError("--gauge-in-process needs --gauge=PLUGIN.so");
  if (!mayHavePlugins && choice.timeoutS)
    throw UsageError("--gauge-timeout needs --gauge=PLUGIN.so");
  if (choice.inProcess && choice.timeoutS)
    throw UsageError("--gauge-timeout needs the plugin in its own process, not --gauge-in-process");
}

// A missing value fails whatever the operator, and so does a NaN, as each comparison with it is
// false. The last return stands for ">", the only operator parseRequirement can leave for it.
bool requirementHolds(const Requirement& r, std::optional<long double> value) {
  if (!value) return false;
  if (r.op == "<=") return *value <= r.value;
  if (r.op == "<") return *value < r.value;
  if (r.op == ">=") return *value >= r.value;
  return *value > r.value;
}

// Does not compare anything itself: the wording is right only after requirementHolds has returned
// false.
std::string requirementFailure(const Requirement& r, std::optional<long double> value) {
  return r.figure + " is " + (value ? text::numtext::numberText(*value) : std::string("none")) +
         ", not " + r.op + " " + text::numtext::numberText(r.value);
}

// The default of 10 seconds is only stated here; parsing leaves timeoutS empty without the option,
// so changing the default means changing this text too.
std::string_view gaugeOptionsHelp() {
  return "Gauge plugins (a firmware team's gauge beside the built-in one):\n"
         "  --gauge=PLUGIN.so      also run the gauge plugin's gauge on the same samples\n"
         "                         (repeatable); the listing stays the built-in gauge's,\n"
         "                         the report gains \"gauges\" and the trace a\n"
         "                         NAME_gauge_soc_pct and NAME_error_pct column per plugin\n"
         "  --gauge-param=TEXT     parameter text for the --gauge before it\n"
         "  --trust-session-gauges load the gauge plugins the --session names (they are\n"
         "                         code); without it a session with plugins is refused.\n"
         "                         A plugin whose file changed since the session was\n"
         "                         saved (its SHA-256 differs) is refused either way;\n"
         "                         --gauge on the command line replaces the session's\n"
         "  --gauge-timeout=SECONDS\n"
         "                         end a plugin that makes no progress for SECONDS\n"
         "                         (default 10)\n"
         "  --gauge-in-process     load the plugins into this process: faster, but a\n"
         "                         crash of the plugin ends the program (trusted code\n"
         "                         only); by default each runs in a child process whose\n"
         "                         crash, hang, output or invalid estimate ends that\n"
         "                         gauge alone\n"
         "  --require=FIGURE<=VALUE\n"
         "                         a figure of the report's accuracy (for example\n"
         "                         max_abs_error_pct<=2; also <, >=, >) that every\n"
         "                         plugin gauge, or the built-in gauge when there is\n"
         "                         none, must meet (repeatable); after writing every\n"
         "                         output the tool names each figure that fails and\n"
         "                         exits with 3. A plugin that did not end ok fails\n";
}

}  // namespace cli
