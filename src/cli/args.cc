#include "cli/args.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "cli/controls.h"
#include "core/run.h"

namespace cli {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

const run::RunControl* findRunControl(std::string_view name) {
  for (const run::RunControl& c : run::kRunSettings)
    if (c.name == name) return &c;
  for (const run::RunControl& c : run::kLiveCheckBoxes)
    if (c.name == name) return &c;
  return nullptr;
}

bool isFitBox(std::string_view name) {
  return std::any_of(std::begin(kFitBoxes), std::end(kFitBoxes),
                     [name](const auto& box) { return box[0] == name; });
}

// NAME=TEXT, with NAME one of the given command's boxes.
Override parseOverride(const std::string& arg, std::string_view command,
                       const std::vector<Override>& earlier) {
  const std::size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0)
    throw UsageError("unexpected argument '" + arg + "' for " + std::string(command) +
                     " (expected NAME=TEXT)");
  Override o{arg.substr(0, eq), arg.substr(eq + 1)};
  const bool known = isSelfDischargeBox(o.name) ||
                     (command == "run" ? findRunControl(o.name) != nullptr : isFitBox(o.name));
  if (!known) throw UsageError("unknown name '" + o.name + "' for " + std::string(command));
  if (command == "run") {
    const run::RunControl* c = findRunControl(o.name);
    if (c && c->isCheckBox && o.text != "0" && o.text != "1")
      throw UsageError("check box " + o.name + " takes 0 or 1, not '" + o.text + "'");
  }
  for (const Override& e : earlier)
    if (e.name == o.name) throw UsageError(o.name + " is given twice");
  return o;
}

// A block number: plain decimal digits, 1 or more.
std::int64_t parseBlockCount(std::string_view text, const std::string& arg) {
  if (text.empty() || text.size() > 18 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw UsageError("malformed option '" + arg + "' (N is a block number from 1 on)");
  std::int64_t n = 0;
  for (const char c : text) n = n * 10 + (c - '0');
  if (n < 1) throw UsageError("malformed option '" + arg + "' (N is a block number from 1 on)");
  return n;
}

RunOptions parseRun(const std::vector<std::string>& args) {
  RunOptions options;
  constexpr std::string_view kStop = "--stop-after-blocks=";
  constexpr std::string_view kTrace = "--trace=";
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (startsWith(arg, kStop)) {
      if (options.stopAfterBlocks) throw UsageError("--stop-after-blocks is given twice");
      options.stopAfterBlocks = parseBlockCount(std::string_view(arg).substr(kStop.size()), arg);
    } else if (startsWith(arg, kTrace)) {
      if (options.tracePath) throw UsageError("--trace is given twice");
      options.tracePath = arg.substr(kTrace.size());
      if (options.tracePath->empty()) throw UsageError("malformed option '" + arg + "' (no file)");
    } else if (startsWith(arg, "-")) {
      throw UsageError("unknown option '" + arg + "' for run");
    } else {
      options.overrides.push_back(parseOverride(arg, "run", options.overrides));
    }
  }
  return options;
}

FitOptions parseFit(const std::vector<std::string>& args) {
  if (args.size() < 3) throw UsageError("fit needs a file of points (fit POINTS.csv)");
  FitOptions options;
  options.pointsPath = args[2];
  if (startsWith(options.pointsPath, "-"))
    throw UsageError("unknown option '" + options.pointsPath + "' for fit");
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (startsWith(args[i], "-")) throw UsageError("unknown option '" + args[i] + "' for fit");
    options.overrides.push_back(parseOverride(args[i], "fit", options.overrides));
  }
  return options;
}

}  // namespace

Command parseCommandLine(const std::vector<std::string>& args) {
  if (args.size() < 2) throw UsageError("no command given");
  const std::string& first = args[1];
  Command command;
  if (first == "--help" || first == "--version") {
    if (args.size() > 2) throw UsageError(first + " takes no further arguments");
    command.kind = first == "--help" ? CommandKind::Help : CommandKind::Version;
  } else if (first == "run") {
    command.kind = CommandKind::Run;
    command.run = parseRun(args);
  } else if (first == "fit") {
    command.kind = CommandKind::Fit;
    command.fit = parseFit(args);
  } else if (startsWith(first, "-")) {
    throw UsageError("unknown option '" + first + "'");
  } else {
    throw UsageError("unknown command '" + first + "'");
  }
  return command;
}

std::string usageText() {
  std::string runNames;
  for (const run::RunControl& c : run::kRunSettings)
    runNames += "    " + std::string(c.name) + "=" +
                (c.isCheckBox ? (c.checked ? "1" : "0") : std::string(c.text)) + "\n";
  for (const run::RunControl& c : run::kLiveCheckBoxes)
    runNames += "    " + std::string(c.name) + "=" + (c.checked ? "1" : "0") +
                "  (read at every gauge sub-sample)\n";
  std::string fitNames;
  for (const auto& box : kFitBoxes)
    fitNames += "    " + std::string(box[0]) + "=" + std::string(box[1]) + "\n";

  return "Usage:\n"
         "  gaugelab-cli run [NAME=TEXT ...] [--stop-after-blocks=N] [--trace=FILE.csv]\n"
         "  gaugelab-cli fit POINTS.csv [NAME=TEXT ...]\n"
         "  gaugelab-cli --help | --version\n"
         "\n"
         "run: one recharge/discharge run from the program's start state, with the\n"
         "control window's default settings except those given. Prints the status\n"
         "listing after the last completed block and the inpsOfs box after the run.\n"
         "  Settings and their defaults (check boxes take 0 or 1):\n" +
         runNames +
         "  --stop-after-blocks=N  press Stop at the start of block N (from 1), so the\n"
         "                         run ends after block N\n"
         "  --trace=FILE.csv       one row per graph point: time_s,temperature_C,\n"
         "                         current_CA,stored_CAs,gauge_CAs\n"
         "\n"
         "fit: the approximation dialog's \"approx.\" on the points of POINTS.csv, up to\n"
         "20 lines temperature,days,percent (blank lines and lines starting with # are\n"
         "skipped; missing rows are 0,0,100). Prints the fitted boxes and the number of\n"
         "grid points tested.\n"
         "  Dialog boxes and their defaults:\n" +
         fitNames +
         "\n"
         "Both commands also take inpk, inpSelfDischarge and inpKb: the control window's\n"
         "self-discharge boxes, stored into the model before the run or fit.\n"
         "Numbers are read and written with '.' as the decimal separator.\n"
         "\n"
         "Exit status: 0 done; 1 the run or fit ended with an error, or the fit found\n"
         "no parameters; 2 a bad command line or an unreadable file.\n";
}

}  // namespace cli
