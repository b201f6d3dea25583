/*
 * Turns the words of a command line into one Command (run, plot, fit, help or version), or throws
 * UsageError with the text to show. parseCommandLine chooses by args[1] and passes the whole
 * vector on, so args[0] is the program's name and a command's own words start at index 2. The run,
 * plot and fit parsers share one path: they register their options with a CommandLine, let it read
 * the words, convert the option texts, and hand what is left to readWords as NAME=TEXT overrides.
 * Rules about options that need or exclude one another can only be tested once the whole line has
 * been read. The second half builds the help from fixed texts and the settings tables, which
 * supply the names and defaults it lists.
 */
#include "cli/args.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include "cli/command_line.h"
#include "cli/controls.h"
#include "core/model/run.h"
#include "core/text/numtext.h"

namespace cli {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  // substr cuts the count to what s holds, so a word shorter than the prefix compares unequal and
  // nothing throws. An empty prefix matches every word.
  return s.substr(0, prefix.size()) == prefix;
}

bool isFitBox(std::string_view name) {
  const std::optional<model::settings::Key> key = model::settings::find(name);
  // A name the settings table does not know gives an empty key, and the && then keeps row from
  // being called on it.
  return key && model::settings::row(*key).use == model::settings::Use::Fit;
}

// NAME=TEXT, with NAME one of the given command's boxes.
Override parseOverride(const std::string& arg, std::string_view command,
                       const std::vector<Override>& earlier) {
  // The split is at the first '=', so the text may itself contain more: "inpk=a=b" gives the name
  // inpk and the text "a=b". A word that starts with '=' has no name and is refused, while an
  // empty text after the '=' passes this point.
  const std::size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0)
    throw UsageError("unexpected argument '" + arg + "' for " + std::string(command) +
                     " (expected NAME=TEXT)");
  Override o{arg.substr(0, eq), arg.substr(eq + 1)};
  // The name is checked before the search for duplicates, so an unknown name given twice is
  // reported as unknown at its first appearance. The search compares names only: giving the same
  // box twice is an error even when both texts agree.
  checkOverride(o, command);
  for (const Override& e : earlier)
    if (e.name == o.name) throw UsageError(o.name + " is given twice");
  return o;
}

// A block number: plain decimal digits, 1 or more.
std::int64_t parseBlockCount(std::string_view text, const std::string& arg) {
  // At most 18 digits keeps the value below 10^18, well inside the 64-bit range of about 9.2 *
  // 10^18, so the loop below cannot overflow. Leading zeros count towards the 18. Signs, spaces,
  // decimal points and exponents are refused, unlike in parseDays.
  if (text.empty() || text.size() > 18 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw UsageError("malformed option '" + arg + "' (N is a block number from 1 on)");
  std::int64_t n = 0;
  // Each digit shifts the number one decimal place: "120" goes through 1 and 12 to 120.
  for (const char c : text) n = n * 10 + (c - '0');
  // Only texts made of zeros, such as "0" or "000", get this far with n below 1, since signs were
  // refused above.
  if (n < 1) throw UsageError("malformed option '" + arg + "' (N is a block number from 1 on)");
  return n;
}

// A number of days above 0, as a box's text is read ("30", "0.5", "1e3").
long double parseDays(const std::string& text, const std::string& arg) {
  long double days = 0;
  // A text that does not convert leaves days at 0, which is outside the accepted range, so the
  // single test below reports unreadable and out-of-range texts with the same message.
  try {
    days = text::numtext::textToNumber(text, ".");
  } catch (const std::exception&) {
    days = 0;
  }
  // Written as !(days > 0) so that a NaN, for which every ordered comparison is false, would be
  // refused as well. The upper limit matters because a long double can exceed what a double holds;
  // a value accepted here still converts to a finite double.
  if (!(days > 0) || days > std::numeric_limits<double>::max())
    throw UsageError("malformed option '" + arg + "' (N is a number of days above 0)");
  return days;
}

// WxH: two plain decimal numbers from 1 to 8192, the largest picture an
// image holds.
ImageSize parseImageSize(std::string_view text, const std::string& arg) {
  // Returns 0 for anything that is not one to five plain digits. Since 0 is below the smallest
  // side allowed, the range test at the end covers malformed and out-of-range sizes together. Five
  // digits give at most 99999, which fits an int, and the true upper limit is left to that test.
  const auto dimension = [](std::string_view digits) {
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return 0;
    int n = 0;
    for (const char c : digits) n = n * 10 + (c - '0');
    return n;
  };
  // Split at the first 'x': "800x600" gives 800 and 600. In "800x600x2" the second part is
  // "600x2", which is not all digits and becomes 0, so the size is refused. Without an 'x' both
  // sides are 0; a capital 'X' does not count as one.
  const std::size_t x = text.find('x');
  const int width = x == std::string_view::npos ? 0 : dimension(text.substr(0, x));
  const int height = x == std::string_view::npos ? 0 : dimension(text.substr(x + 1));
  if (width < 1 || width > kMaxImageSide || height < 1 || height > kMaxImageSide)
    throw UsageError("malformed option '" + arg + "' (WxH, each from 1 to " +
                     std::to_string(kMaxImageSide) + ")");
  return {width, height};
}

// The command line's text of --NAME=VALUE, for an error that quotes it.
std::string optionText(std::string_view name, const std::string& value) {
  // An error quotes the option in this joined form even where the user gave the value as a
  // separate word, so both spellings lead to the same message.
  return std::string(name) + "=" + value;
}

// The words after the options: capacity_Ah=, chargeEfficiencyPct= (run's
// schedule texts) and the boxes' NAME=TEXT.
void readWords(const std::vector<std::string>& words, std::string_view command,
               std::vector<Override>& overrides, ScheduleChoice* schedule = nullptr) {
  // Both constants include the '=', so their length is also the position where the value starts,
  // and a longer name that merely begins the same way does not match.
  constexpr std::string_view kCapacity = "capacity_Ah=";
  constexpr std::string_view kEfficiency = "chargeEfficiencyPct=";
  for (const std::string& word : words) {
    // Only a caller that passes a schedule has these two words set apart. With a null schedule, as
    // for plot and fit, they go to parseOverride like any other word and must pass as a box's name
    // there.
    if (schedule && (startsWith(word, kCapacity) || startsWith(word, kEfficiency))) {
      const bool capacity = startsWith(word, kCapacity);
      // A reference to the chosen member lets one piece of code serve both texts. That the
      // optional holds a value is the record of the word having been seen, so "capacity_Ah=" with
      // nothing after it also counts as given, and a second one is refused. The text is stored
      // unconverted.
      std::optional<std::string>& text =
          capacity ? schedule->capacityAh : schedule->chargeEfficiencyPct;
      if (text) throw UsageError(word.substr(0, word.find('=')) + " is given twice");
      text = word.substr((capacity ? kCapacity : kEfficiency).size());
    } else {
      // The list being filled is also the list of earlier overrides, so each word is compared with
      // all those before it. parseOverride returns a new Override and has finished reading the
      // list before push_back changes it.
      overrides.push_back(parseOverride(word, command, overrides));
    }
  }
}

// Works in three stages: read the words into texts and flags, convert and check the texts one by
// one, then test the combinations. An error in a single option is therefore reported before a
// conflict between options. Needs at least two words in args, which parseCommandLine has checked.
RunCommandOptions parseRun(const std::vector<std::string>& args) {
  RunCommandOptions options;
  ScheduleChoice& choice = options.schedule;
  // These options need a conversion or a further check, so their texts wait here; the other values
  // go straight into their place in options. An optional without a value means that the option was
  // not given, which the combination tests further down rely on.
  std::optional<std::string> stopAfter, maxDays, traceEvery, size, columns;
  CommandLine line("run");
  line.value("--stop-after-blocks", "N", stopAfter);
  line.value("--max-days", "N", maxDays);
  line.value("--trace", "FILE.csv|-", options.tracePath);
  line.value("--trace-every", "SECONDS", traceEvery);
  line.value("--report", "FILE.json", options.reportPath);
  line.value("--accuracy", "FILE.png", options.accuracyPath);
  line.value("--graph-report", "FILE", options.graphReportPath);
  line.value("--html", "FILE.html", options.htmlPath);
  line.value("--graph", "FILE.png", options.graphPath);
  line.value("--session", "FILE.json", options.sessionPath);
  line.value("--profile", "FILE.csv", choice.profilePath);
  line.value("--protocol", "FILE.txt", choice.protocolPath);
  line.value("--columns", "LIST", columns);
  line.value("--size", "WxH", size);
  line.flag("--dark", options.dark);
  line.flag("--summary", options.summary);
  line.flag("--charge-positive", choice.chargePositive);
  line.flag("--discharge-positive", choice.dischargePositive);
  line.flag("--repeat", choice.repeat);
  // The gauge options are taken in the order given, before the rest: each
  // --gauge-param belongs to the --gauge before it.
  std::vector<std::string> rest(args.begin(), args.begin() + 2);
  // rest begins with the program's name and the command, so that index 2 is still the first word
  // to read when it replaces args below. Words that parseGaugeOption does not take keep their
  // order in rest.
  for (std::size_t i = 2; i < args.size(); ++i)
    if (!parseGaugeOption(args[i], options.gauges)) rest.push_back(args[i]);
  // The registered variables are filled during this call, so every registration has to come before
  // it and every use of a value after it. What it returns are the words that are not options,
  // which readWords turns into overrides.
  const std::vector<std::string> words = line.read(rest, 2);

  if (stopAfter)
    options.stopAfterBlocks =
        parseBlockCount(*stopAfter, optionText("--stop-after-blocks", *stopAfter));
  // The number may have a fraction here, whereas a block count may not: "0.5" is half a day.
  if (maxDays) options.maxDays = parseDays(*maxDays, optionText("--max-days", *maxDays));
  if (traceEvery) {
    // If the conversion throws, seconds keeps its 0 and fails the test that follows, which is why
    // the handler has nothing to do.
    long double seconds = 0;
    try {
      seconds = text::numtext::textToNumber(*traceEvery, ".");
    } catch (const text::numtext::ConversionError&) {
    }
    // Both comparisons are negated so that a NaN fails them too. The limits are exclusive: "0" is
    // refused and "0.5" is taken, while 1e300 itself is already too large.
    if (!(seconds > 0) || !(seconds < 1e300L))
      throw UsageError("malformed option '" + optionText("--trace-every", *traceEvery) +
                       "' (SECONDS is a number above 0)");
    options.traceEvery = seconds;
  }
  checkFileOption("--trace", options.tracePath);
  checkFileOption("--report", options.reportPath);
  checkFileOption("--accuracy", options.accuracyPath);
  checkFileOption("--graph-report", options.graphReportPath);
  checkFileOption("--html", options.htmlPath);
  checkFileOption("--graph", options.graphPath);
  checkFileOption("--session", options.sessionPath);
  checkFileOption("--profile", choice.profilePath);
  checkFileOption("--protocol", choice.protocolPath);
  if (columns) {
    // An empty list differs from an absent option. It is refused here, so that once choice.columns
    // has a value it names something.
    if (columns->empty())
      throw UsageError("malformed option '--columns=' (name the columns, e.g. time_s,current_A)");
    choice.columns = columns;
  }
  if (size) {
    // One --size serves the graph and the accuracy picture. Without the option neither member is
    // touched and each keeps the size it was created with, and those may differ.
    options.graphSize = parseImageSize(*size, optionText("--size", *size));
    options.accuracySize = options.graphSize;
  }
  // Passing the schedule is what lets run take capacity_Ah= and chargeEfficiencyPct= beside the
  // settings' names. Whether they have a profile or protocol to apply to is tested further down,
  // so the order of words and options on the line does not matter.
  readWords(words, "run", options.overrides, &choice);

  // The size is the images'; without an image it would be ignored.
  if (size && !options.graphPath && !options.accuracyPath && !options.graphReportPath)
    throw UsageError("--size needs --graph=FILE.png or --accuracy=FILE.png");
  // Intervals without a trace would have no effect. This and the tests around it refuse an option
  // that would do nothing, so that a user does not take it to have worked.
  if (options.traceEvery && !options.tracePath)
    throw UsageError("--trace-every needs --trace=FILE.csv or --trace=-");
  checkGaugeChoice(options.gauges);
  // The test is for the --session option on this command line; the session file is not opened
  // during parsing.
  if (options.gauges.trustSessionGauges && !options.sessionPath)
    throw UsageError("--trust-session-gauges needs --session=FILE.json");
  // Tested before the schedule flag is formed, so from here on at most one of the two paths is
  // set.
  if (choice.profilePath && choice.protocolPath)
    throw UsageError("--profile and --protocol exclude each other");
  // Only paths given on the command line count. With --session alone the flag is false, so
  // --repeat, capacity_Ah= and chargeEfficiencyPct= are refused even if the session holds a
  // profile or protocol of its own.
  const bool schedule = choice.profilePath || choice.protocolPath;
  if (choice.repeat && !schedule) throw UsageError("--repeat needs --profile or --protocol");
  // The two sign options say how to read the signs in a log. A protocol names charge and discharge
  // in words, so a protocol path is not enough for either of them.
  if (choice.chargePositive && !choice.profilePath)
    throw UsageError("--charge-positive needs --profile");
  if (choice.dischargePositive && !choice.profilePath)
    throw UsageError("--discharge-positive needs --profile");
  // The two ask for opposite signs. Each alone has already passed the test for a profile, so a
  // line with both and no profile is told about the missing profile first.
  if (choice.chargePositive && choice.dischargePositive)
    throw UsageError("--charge-positive and --discharge-positive exclude each other");
  // A list of columns describes a file's layout, so like the sign options it needs a profile and
  // not just any schedule.
  if (choice.columns && !choice.profilePath) throw UsageError("--columns needs --profile");
  if (choice.capacityAh && !schedule) throw UsageError("capacity_Ah needs --profile or --protocol");
  if (choice.chargeEfficiencyPct && !schedule)
    throw UsageError("chargeEfficiencyPct needs --profile or --protocol");
  return options;
}

PlotOptions parsePlot(const std::vector<std::string>& args) {
  // The length is tested first, so args[2] is read only if it exists. A word starting with '-'
  // means that the options came before the kind of plot, and the user is told that the kind is
  // missing instead of seeing the option reported as an unknown plot.
  if (args.size() < 3 || startsWith(args[2], "-"))
    throw UsageError("plot needs self-discharge or efficiency");
  PlotOptions options;
  if (args[2] == "self-discharge")
    options.kind = PlotKind::SelfDischarge;
  else if (args[2] == "efficiency")
    options.kind = PlotKind::Efficiency;
  else
    throw UsageError("unknown plot '" + args[2] + "' (self-discharge or efficiency)");

  // The output path stays an optional until the end because options.outPath is assigned from a
  // plain string and could not show whether --out was given.
  std::optional<std::string> out, size;
  CommandLine line("plot");
  line.value("--out", "FILE.png", out);
  line.value("--session", "FILE.json", options.sessionPath);
  line.value("--size", "WxH", size);
  // Reading starts at index 3, after the kind of plot, which would otherwise come back among the
  // words and be refused for having no '='.
  const std::vector<std::string> words = line.read(args, 3);
  checkFileOption("--out", out);
  checkFileOption("--session", options.sessionPath);
  if (size) options.size = parseImageSize(*size, optionText("--size", *size));
  readWords(words, "plot", options.overrides);
  // Tested last, so a malformed size or an unknown box is reported before the missing output. Past
  // this line out holds a value and may be dereferenced.
  if (!out) throw UsageError("plot needs --out=FILE.png");
  options.outPath = *out;
  return options;
}

// The points may come from a file, a session or both. With both, pointsPath and sessionPath are
// set together and no conflict is raised.
FitOptions parseFit(const std::vector<std::string>& args) {
  constexpr std::string_view kNeedsPoints =
      "fit needs a file of points or a session (fit POINTS.csv, fit --session=FILE.json)";
  if (args.size() < 3) throw UsageError(std::string(kNeedsPoints));
  FitOptions options;
  // The points file comes first; without one, the session's grid is fitted.
  std::size_t first = 2;
  // Any third word without a leading '-' is taken as the points file, even one shaped like
  // NAME=TEXT. To fit a session's points with overrides, an option therefore has to come first:
  // "fit --session=a.json inpk=0.07". An empty word leaves pointsPath empty and so counts as no
  // file at the end.
  if (!startsWith(args[2], "-")) {
    options.pointsPath = args[2];
    first = 3;
  }
  CommandLine line("fit");
  line.value("--session", "FILE.json", options.sessionPath);
  line.value("--report", "FILE.json", options.reportPath);
  line.value("--picture", "FILE", options.picturePath);
  line.flag("--refine", options.refine);
  // first is 3 after a points file and 2 without one, so the file's name is not read again as an
  // override and no option is skipped.
  const std::vector<std::string> words = line.read(args, first);
  checkFileOption("--session", options.sessionPath);
  checkFileOption("--report", options.reportPath);
  checkFileOption("--picture", options.picturePath);
  readWords(words, "fit", options.overrides);
  // The length test at the top cannot see this case: "fit --refine" has enough words but names no
  // source of points.
  if (options.pointsPath.empty() && !options.sessionPath)
    throw UsageError(std::string(kNeedsPoints));
  return options;
}

}  // namespace

// Decides by command which names are valid. The self-discharge boxes belong to both run and fit;
// any command other than these two is answered with the plot's boxes, so a new command with boxes
// of its own needs a line here.
bool takesName(std::string_view name, std::string_view command) {
  if (command == "run") return isSelfDischargeBox(name) || findRunControl(name) != nullptr;
  if (command == "fit") return isSelfDischargeBox(name) || isFitBox(name);
  return isPlotBox(name);
}

void checkOverride(const Override& o, std::string_view command) {
  // The name is settled first for every command; the checks of the text below are for run alone.
  // Apart from check boxes and adcBits, a text is not examined here, so a number that does not
  // convert passes.
  if (!takesName(o.name, command))
    throw UsageError("unknown name '" + o.name + "' for " + std::string(command));
  if (command != "run") return;
  // The result may be null although the name was accepted, because takesName also lets through
  // self-discharge boxes that need not be run controls. Hence the test of c before it is used.
  const model::settings::Setting* c = findRunControl(o.name);
  // The text is compared as it stands, so "01", "true" or a padded " 1" is refused.
  if (c && c->kind == model::settings::Kind::CheckBox && o.text != "0" && o.text != "1")
    throw UsageError("check box " + o.name + " takes 0 or 1, not '" + o.text + "'");
  // A converter the model cannot have is refused before the run.
  if (o.name == "adcBits") {
    try {
      // Called only for the exceptions it may throw; the number of bits is discarded and o.text
      // stays as given. The specific handler has to stand before the general one because the first
      // that matches is used. It adds the box's name to the message, while other errors are passed
      // on in their own words.
      static_cast<void>(model::run::adcBitsFrom(text::numtext::textToNumber(o.text, "."), o.text));
    } catch (const text::numtext::ConversionError& e) {
      throw UsageError(o.name + ": " + e.what());
    } catch (const std::exception& e) {
      throw UsageError(e.what());
    }
  }
}

namespace {

bool isHelpOption(std::string_view arg) {
  return arg == "--help" || arg == "-h";
}

bool isCommandName(std::string_view name) {
  // A name added here gets "COMMAND --help" at once, but it also needs its own branch in
  // parseCommandLine, or running it ends in the unknown command error.
  return name == "run" || name == "plot" || name == "fit";
}

// Commands whose help "help COMMAND" shows; study parses its own line.
bool isHelpTopic(std::string_view name) {
  return isCommandName(name) || name == "study";
}

}  // namespace

// The order of the tests matters: help anywhere on a known command's line wins first, then the
// help and version words, then the commands, and what is left is an error. The caller must pass
// the program's name as the first word.
Command parseCommandLine(const std::vector<std::string>& args) {
  if (args.size() < 2) throw UsageError("no command given (see gaugelab-cli --help)");
  const std::string& first = args[1];
  Command command;
  // COMMAND --help or COMMAND -h anywhere on the line: that command's help,
  // whatever else is there.
  if (isCommandName(first) && std::any_of(args.begin() + 2, args.end(),
                                          [](const std::string& a) { return isHelpOption(a); })) {
    // This comes before any parsing, so "run --bogus --help" shows the help and does not complain
    // about --bogus. The length test above makes args.begin() + 2 valid, at worst equal to the
    // end. A --help meant as the value of another option is found as well.
    command.kind = CommandKind::Help;
    command.helpTopic = first;
    return command;
  }
  if (isHelpOption(first) || first == "help") {
    // help COMMAND: that command's help.
    if (first == "help" && args.size() == 3 && isHelpTopic(args[2])) {
      // Only the word help takes a topic: "help fit" sets fit, whereas "--help fit" falls to the
      // error below. A plain "help" leaves the topic empty, which usageText reads as everything.
      command.helpTopic = args[2];
    } else if (args.size() > 2) {
      throw UsageError(first +
                       " takes no further arguments (or, after help, one of run, plot, "
                       "fit, study)");
    }
    command.kind = CommandKind::Help;
  } else if (first == "--version") {
    if (args.size() > 2) throw UsageError(first + " takes no further arguments");
    command.kind = CommandKind::Version;
  } else if (first == "run") {
    // Only the member that belongs to the kind is filled; the others keep their defaults, so a
    // user of the Command has to look at kind before reading run, plot or fit.
    command.kind = CommandKind::Run;
    command.run = parseRun(args);
  } else if (first == "plot") {
    command.kind = CommandKind::Plot;
    command.plot = parsePlot(args);
  } else if (first == "fit") {
    command.kind = CommandKind::Fit;
    command.fit = parseFit(args);
  } else if (startsWith(first, "-")) {
    // The known words with a dash were handled above, so any left here is unknown. It is kept
    // apart from an unknown command only for the wording of the message.
    throw UsageError("unknown option '" + first + "' (see gaugelab-cli --help)");
  } else {
    throw UsageError("unknown command '" + first + "' (see gaugelab-cli --help)");
  }
  return command;
}

namespace {

// The two schedule formats, with an example each.
constexpr std::string_view kScheduleHelp =
    "  --profile=FILE.csv     replay a measured log instead of the load generator:\n"
    "                         a header row naming time_s (s, strictly increasing,\n"
    "                         from 0), one of current_CA, current_mCA or current_A\n"
    "                         (with capacity_Ah=), and optionally temperature_C\n"
    "                         (else the temperature generator runs). The separator\n"
    "                         is the first comma, semicolon or tab of the header;\n"
    "                         the decimal point is '.'. Blank lines and lines\n"
    "                         starting with # are skipped. A row's values hold\n"
    "                         until the next row's time; the last row marks the\n"
    "                         end of the log, where the run ends. For example:\n"
    "                           time_s,current_mCA,temperature_C\n"
    "                           0,500,25\n"
    "                           3600,-200,20\n"
    "                           7200,0,20\n"
    "                         Cyclers', drive cycles' and loggers' column names\n"
    "                         are read too (Test_Time(s), Current(mA), time [min],\n"
    "                         Date_Time, ...; see the README), equal times\n"
    "                         accepted (the later row holds), other columns not\n"
    "                         read; a header in the last comment before the rows\n"
    "                         is taken. The stimulus line says how it was read.\n"
    "  --columns=LIST         the columns in order where the file has no header\n"
    "                         (time_s,current_A,-,temperature_C; - skips one), or\n"
    "                         picks NAME=COLUMN by number or header name\n"
    "                         (time_s=1,current_mA=Strom)\n"
    "  --charge-positive      the log counts charging as positive: flip its sign\n"
    "  --discharge-positive   the log counts discharging as positive, whatever\n"
    "                         its header's style (cycler exports: charge positive)\n"
    "  --protocol=FILE.txt    follow a test procedure, one step per line or\n"
    "                         separated by commas: discharge or charge at AMOUNT\n"
    "                         C, CA, mCA, A or mA (A and mA with capacity_Ah=), or\n"
    "                         rest; then for AMOUNT s, min, h or d, or until empty\n"
    "                         (a discharge) or until full (a charge); optionally\n"
    "                         at AMOUNT \u00b0C (or C); a step without it keeps the\n"
    "                         temperature of the step before it, and before any\n"
    "                         step gives one the temperature generator runs.\n"
    "                         repeat N { ... } repeats steps;\n"
    "                         # starts a comment. For example:\n"
    "                           charge at 0.2 C for 5 h at 25 \u00b0C\n"
    "                           rest for 1 h\n"
    "                           repeat 3 { discharge at 1 C until empty, charge at\n"
    "                           200 mCA until full }\n"
    "  --repeat               loop the profile or protocol until the cell is empty\n"
    "                         or the run is stopped\n"
    "  capacity_Ah=AH         the cell's capacity, for currents in A or mA\n"
    "  chargeEfficiencyPct=PCT  the share of a charge the cell stores (0 to 100,\n"
    "                         default 100); the rest is lost, and a full cell\n"
    "                         takes nothing more. Negative currents charge.\n"
    "                         The file is checked whole before the run starts;\n"
    "                         the run prints what it follows first and, after\n"
    "                         inpsOfs, why it ended.\n";

// The usage lines, one block per command, so that the help of one command
// shows that command's lines only.
constexpr std::string_view kRunUsage =
    "  gaugelab-cli run [NAME=TEXT ...] [--stop-after-blocks=N] [--max-days=N]\n"
    "                   [--session=FILE.json]\n"
    "                   [--trace=FILE.csv|- [--trace-every=SECONDS]]\n"
    "                   [--graph=FILE.png] [--accuracy=FILE.png] [--size=WxH]\n"
    "                   [--report=FILE.json]\n"
    "                   [--graph-report=FILE] [--html=FILE.html] [--dark] [--summary]\n"
    "                   [--profile=FILE.csv [--columns=LIST]\n"
    "                    [--charge-positive|--discharge-positive] | --protocol=FILE.txt]\n"
    "                   [--repeat] [capacity_Ah=AH] [chargeEfficiencyPct=PCT]\n"
    "                   [--gauge=PLUGIN.so [--gauge-param=TEXT] ...]\n"
    "                   [--gauge-timeout=SECONDS | --gauge-in-process]\n"
    "                   [--trust-session-gauges]\n"
    "                   [--require=FIGURE<=VALUE ...]\n";
constexpr std::string_view kPlotUsage =
    "  gaugelab-cli plot self-discharge|efficiency --out=FILE.png [--size=WxH]\n"
    "                    [--session=FILE.json] [NAME=TEXT ...]\n";
constexpr std::string_view kFitUsage =
    "  gaugelab-cli fit POINTS.csv [--session=FILE.json] [NAME=TEXT ...]\n"
    "                   [--report=FILE.json] [--refine] [--picture=FILE]\n"
    "  gaugelab-cli fit --session=FILE.json [NAME=TEXT ...] [--report=FILE.json]\n"
    "                   [--refine]\n";
// Has no command's help to go with it, and usageText adds it only when no topic is given.
constexpr std::string_view kOtherUsage =
    "  gaugelab-cli study [STUDY.csv] [--vary NAME=a,b,c ...] --out=RESULTS.csv\n"
    "                     [--json=RESULTS.json] [--jobs=N] [--shard=K/N] [--resume]\n"
    "                     [--require=FIGURE<=VALUE ...] [--junit=FILE.xml]\n"
    "  gaugelab-cli study merge PART.csv ... --out=RESULTS.csv [--json=RESULTS.json]\n"
    "                     [--require=FIGURE<=VALUE ...] [--junit=FILE.xml]\n"
    "  gaugelab-cli --help | -h | help [COMMAND] | COMMAND --help\n"
    "  gaugelab-cli --version\n";

// Examples of each command, shown with its help.
constexpr std::string_view kRunExamples =
    "  Examples:\n"
    "    gaugelab-cli run inpsLoadDCbias=1000 inpsTempDC=25 --report=run.json\n"
    "    gaugelab-cli run inpsTempDC=0 --trace=cold.csv --trace-every=600\n"
    "    gaugelab-cli run --profile=day.csv --graph=day.png --size=1600x400\n"
    "    gaugelab-cli run --protocol=cycle.txt capacity_Ah=2 --accuracy=cycle.png\n";
constexpr std::string_view kPlotExamples =
    "  Examples:\n"
    "    gaugelab-cli plot self-discharge --out=sd.png inpk=0.07 inpDischTime=365\n"
    "    gaugelab-cli plot efficiency --out=eff.png --size=1000x700\n";
constexpr std::string_view kFitExamples =
    "  Examples:\n"
    "    gaugelab-cli fit points.csv\n"
    "    gaugelab-cli fit points.csv inpMaxApproxErr=0.1 --refine --report=fit.json\n"
    "    gaugelab-cli fit --session=cell-a.json\n";

std::string sizeText(ImageSize size) {
  // The same form that parseImageSize reads, so a default shown in the help can be typed back as a
  // --size value.
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// NAME=DEFAULT, then the unit and the meaning from the settings table.
std::string settingLine(const model::settings::Setting& c, std::string_view note = {}) {
  std::string text = "    ";
  text += c.name;
  text += '=';
  text += c.defaultText;
  // Pads with spaces so that the meanings line up at column 30: a text of 14 characters gets 16
  // spaces. One of 29 characters becomes 31, because at least two spaces are kept and the line
  // moves out of step. The new size is always larger than the old, so resize never cuts the text.
  text.resize(std::max<std::size_t>(text.size() + 2, 30), ' ');
  // A setting without a unit gets no brackets, and its meaning starts directly at the column.
  if (!c.unit.empty()) {
    text += '[';
    text += c.unit;
    text += "] ";
  }
  text += c.meaning;
  text += note;
  text += '\n';
  return text;
}

std::string runHelp() {
  std::string runNames;
  // Listed in the order of kRunSettings, with the texts looked up in the settings table, so a
  // changed default appears in the help without an edit here.
  for (const model::settings::Key key : model::run::kRunSettings)
    runNames += settingLine(model::settings::row(key));
  // The settings read during the run are found by their use mark, not by a list of keys. A setting
  // with this mark must not also stand in kRunSettings, or the help would show it twice.
  for (const model::settings::Setting& c : model::settings::kSettings)
    if (c.use == model::settings::Use::RunLive)
      runNames += settingLine(c, " (read at every gauge sub-sample)");
  std::string hardwareNames;
  for (const model::settings::Key key : model::run::kGaugeHardwareSettings)
    hardwareNames += settingLine(model::settings::row(key));
  // Neighbouring literals merge by themselves, but each + needs a std::string on one side, which
  // the lists and sizes supply and which is why kScheduleHelp, a string_view, is wrapped at the
  // end. As an example of the converter formula printed here: with Rsense 1, 10 bits and no gain
  // or offset error, 0.3 CA is 307.2 steps, gives the code 307 and is counted as about 0.2998 CA.
  return "run: one recharge/discharge run from the program's start state, with the\n"
         "control window's default settings except those given (as NAME=TEXT or in\n"
         "--session=FILE.json). Prints the status listing after the last completed\n"
         "block and the inpsOfs box after the run.\n"
         "  Settings and their defaults (check boxes take 0 or 1):\n" +
         runNames + "  The gauge's converter (the desktop program's Settings > Gauge hardware):\n" +
         hardwareNames +
         "    The code for a current I is trunc(I * Rsense * 2^bits * (1 + gain/100)\n"
         "    + offset), clipped at 2^bits, with no lower limit; the gauge counts a\n"
         "    code as code / (Rsense * 2^bits) CA. 10, 0, 0 is the 10-bit converter.\n"
         "  --session=FILE.json    every setting above (and inpk, inpSelfDischarge, inpKb)\n"
         "                         as the session holds them\n"
         "  --stop-after-blocks=N  press Stop at the start of block N (from 1), so the\n"
         "                         run ends after block N\n"
         "  --max-days=N           press Stop once N days are simulated: the run ends\n"
         "                         with the 600 s block that reaches N days (a run\n"
         "                         with a net charging current never empties the cell)\n"
         "  --trace=FILE.csv       one row per graph point (every 10 s): time_s,\n"
         "                         temperature_C,current_CA,stored_CAs,gauge_CAs,\n"
         "                         gauge_soc_pct,error_pct,true_soc_pct. The gauge\n"
         "                         books its count once per block (600 s), so\n"
         "                         gauge_CAs, gauge_soc_pct and error_pct are booked\n"
         "                         per gauge update and change only at block ends;\n"
         "                         time_s, temperature_C, current_CA, stored_CAs and\n"
         "                         true_soc_pct follow every step (the self-discharge\n"
         "                         and trickle charge enter stored_CAs at block ends).\n"
         "                         error_pct is the error (gauge - true state of\n"
         "                         charge, in percentage points) at the last block\n"
         "                         end, where neither model lags the other (0 in the\n"
         "                         first block); true_soc_pct is the true cell's\n"
         "                         state of charge now, in %\n"
         "  --trace-every=SECONDS  a row only once SECONDS have passed since the last\n"
         "                         row written; the run's last row is always written\n"
         "  --trace=-              the same rows on standard output; the listing then\n"
         "                         goes to standard error\n"
         "  --graph=FILE.png       the time graph as the graph window shows it at the\n"
         "                         end of the run, also when the run ends by an error\n"
         "  --accuracy=FILE.png    the gauge-accuracy picture (the View > Gauge accuracy\n"
         "                         window): true and gauge state of charge, the error,\n"
         "                         the figures and warnings; FILE.svg or FILE.pdf for\n"
         "                         a vector picture\n"
         "  --graph-report=FILE    the time graph with axes: true and gauge state of\n"
         "                         charge, current and temperature against time (PNG,\n"
         "                         SVG or PDF by the extension; the accuracy size)\n"
         "  --dark                 the report pictures on black, as the windows show\n"
         "  --html=FILE.html       one self-contained page to hand on: the stimulus,\n"
         "                         the settings that differ from the defaults, the\n"
         "                         accuracy figures, each warning with what to try,\n"
         "                         the pictures (inline SVG) and the listing\n"
         "  --summary              the accuracy line after the listing also when\n"
         "                         standard output is not a terminal\n"
         "  --size=WxH             the graph picture's outer size (default " +
         sizeText(kGraphImageSize) +
         ") and the accuracy\n"
         "                         picture's size (default " +
         sizeText(kAccuracyImageSize) +
         ").\n"
         "                         It sizes the pictures only: the run's graph\n"
         "                         positions are checked at the default window size\n"
         "                         (a position out of range ends the run with a\n"
         "                         floating-point error) with or without a picture,\n"
         "                         so no output option changes a result.\n"
         "  --report=FILE.json     the settings, the listing, how the run ended, the\n"
         "                         accuracy figures and the warnings as JSON:\n"
         "                         max_abs_error_pct, max_error_pct (signed),\n"
         "                         max_error_time_s, rms_error_pct, mean_error_pct,\n"
         "                         final_error_pct, true_empty_time_s,\n"
         "                         gauge_empty_time_s (null if never), learned_offset,\n"
         "                         true_offset; errors sampled at every block end;\n"
         "                         discharges: per discharge in which a model read\n"
         "                         empty, true_empty_time_s, gauge_empty_time_s and\n"
         "                         late_s (gauge - true, null unless both read empty\n"
         "                         in that discharge)\n"
         "  Ctrl-C acts as Stop: the run ends after the block in progress, prints the\n"
         "  listing and a line 'interrupted: ...', writes its files and exits with 130.\n"
         "  Files are written once the run has ended, each to a temporary file in its\n"
         "  folder that then replaces the old one; a failed write leaves the old file.\n"
         "  Two outputs may not name the same file.\n" +
         std::string(kScheduleHelp);
}

std::string plotHelp() {
  std::string plotNames;
  // The lines follow the order of kPlotBoxes, and the default size further down comes from
  // kPlotImageSize, so neither has to be repeated in the text.
  for (const model::settings::Key key : kPlotBoxes)
    plotNames += settingLine(model::settings::row(key));
  return "plot: the self-discharge or the efficiency characteristics, drawn on black as\n"
         "the plot window draws them after its button is pressed, from the program's\n"
         "start state. Writes FILE.png, and nothing if the drawing ends with an error.\n"
         "  --size=WxH             the plot window's outer size (default " +
         sizeText(kPlotImageSize) +
         ")\n"
         "  --session=FILE.json    the boxes below as the session holds them\n"
         "  Control window boxes and their defaults (inpDischTime sets the time span;\n"
         "  the self-discharge plot reads the others, the efficiency plot none):\n" +
         plotNames;
}

std::string fitHelp() {
  std::string fitNames;
  // This list comes from kFitBoxes, while isFitBox accepts a name by its Use::Fit mark in the
  // settings table. A new box of the dialog needs both, or it is accepted without being documented
  // or documented without being accepted.
  for (const model::settings::Key key : kFitBoxes)
    fitNames += settingLine(model::settings::row(key));
  return "fit: the approximation dialog's \"approx.\" on the points of POINTS.csv, up to\n"
         "20 lines temperature,days,percent, the fields separated by commas, semicolons\n"
         "or tabs. Blank lines, lines starting with #, a header line before the first\n"
         "point and a UTF-8 byte-order mark are skipped; missing rows are 0,0,100; a\n"
         "line may be 1 MiB long, the file 4 MiB. Prints the fitted boxes and the\n"
         "number of grid points tested.\n"
         "  --session=FILE.json    the dialog's boxes and the self-discharge boxes as the\n"
         "                         session holds them; without POINTS.csv, the session's\n"
         "                         twenty point rows are fitted (a row that does not\n"
         "                         convert is named as 'points row N')\n"
         "  Dialog boxes and their defaults:\n" +
         fitNames +
         "  --report=FILE.json     the fit's diagnostics: per point the measured and the\n"
         "                         model's percent and the relative error, the worst\n"
         "                         error, the closest grid point when none passes, the\n"
         "                         parameters on the edge of the search box, and the\n"
         "                         minimax refinement\n"
         "  --refine               after those lines, print the refinement: K, k and ofs\n"
         "                         minimising the worst relative error, from the grid's\n"
         "                         point (the closest one if none passes); it does not\n"
         "                         replace the grid's result\n"
         "  --picture=FILE         the points against the grid's curves (and the\n"
         "                         refinement's, dashed), 800x500, PNG, SVG or PDF by\n"
         "                         the extension\n";
}

std::string commonNotes() {
  // Added to every help text whatever the topic, so it has to hold for all commands or name those
  // it is about. The largest side is printed from kMaxImageSide, the constant parseImageSize tests
  // against, so help and check cannot drift apart.
  return "run and fit also take inpk, inpSelfDischarge and inpKb: the control window's\n"
         "self-discharge boxes, stored into the model before the run or fit.\n"
         "\n"
         "--session=FILE.json (run, plot, fit): a session saved by the desktop program\n"
         "(File > Save session...). The command takes every box it reads from the\n"
         "session, as if each were given as NAME=TEXT; a NAME=TEXT on the command line\n"
         "overrides the session's text. A file that is not a session, is cut off, is\n"
         "of a newer version or holds a field of the wrong type is refused with exit\n"
         "status 2; entries this version does not know, and entries the session\n"
         "lacks (which take their defaults), are named on standard error. run also\n"
         "takes the session's load profile or protocol with charge positive, repeat,\n"
         "capacity_Ah and chargeEfficiencyPct, unless --profile or --protocol names\n"
         "another file.\n"
         "An option's value may also follow as the next word (--out FILE.png).\n"
         "Numbers are read and written with '.' as the decimal separator. Sizes are\n"
         "from 1 to " +
         std::to_string(kMaxImageSide) +
         " pixels each way.\n"
         "\n"
         "Exit status: 0 done; 1 the run, plot or fit ended with an error (its last\n"
         "line of output is error: MESSAGE), or the fit found no parameters; 2 a bad\n"
         "command line, a file that cannot be read or written, or standard output\n"
         "that cannot be written; 130 a run stopped by Ctrl-C.\n";
}

}  // namespace

std::string usageText(std::string_view topic) {
  // An empty topic selects every block; otherwise a block appears only if its command is the
  // topic. The usage lines of all chosen commands come first, then the detailed help in the same
  // order, then the common notes.
  const bool all = topic.empty();
  std::string text = "Usage:\n";
  if (all || topic == "run") text += kRunUsage;
  if (all || topic == "plot") text += kPlotUsage;
  if (all || topic == "fit") text += kFitUsage;
  if (all) text += kOtherUsage;
  text += '\n';
  // Each command's block is its settings and options followed by its examples and a blank line.
  // The gauge options' help is placed within run's block, since parseRun alone takes those
  // options. append returns the string itself, which allows the chain.
  if (all || topic == "run")
    text.append(runHelp()).append(gaugeOptionsHelp()).append(kRunExamples).append("\n");
  if (all || topic == "plot") text.append(plotHelp()).append(kPlotExamples).append("\n");
  if (all || topic == "fit") text.append(fitHelp()).append(kFitExamples).append("\n");
  text += commonNotes();
  return text;
}

}  // namespace cli
