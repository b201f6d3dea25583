/*
 * Turns the study command line into a StudyOptions and builds the help text. parseStudy first
 * binds each option to a variable, then lets CommandLine fill them in one read, and only
 * afterwards converts and checks the texts, ending with the rules between options. Gauge options
 * and requirements are handed to run's own parser, so that both commands accept the same texts. A
 * problem found on the way ends the parse with a UsageError. The help takes its lists of figures
 * from the tables that name them.
 */
#include "cli/study_options.h"

#include <cstdio>

#include "cli/args.h"
#include "cli/command_line.h"
#include "cli/study_scenario.h"
#include "core/model/accuracy.h"

namespace cli {

// Each text is put back into the form of a --require option and given to parseGaugeOption, which
// gathers the results in one GaugeChoice. The refusal of true_offset comes after all texts are
// parsed, so a malformed requirement is reported ahead of it. An empty list gives an empty result.
std::vector<Requirement> parseStudyRequirements(const std::vector<std::string>& texts) {
  GaugeChoice gauges;
  for (const std::string& r : texts) parseGaugeOption("--require=" + r, gauges);
  for (const Requirement& r : gauges.requirements)
    if (r.figure == "true_offset")
      throw UsageError(
          "study --require: true_offset is no column of the results; "
          "check it with run --require");
  // A member of a local object is not moved from by a plain return; without std::move the vector
  // would be copied.
  return std::move(gauges.requirements);
}

// The checks run in a fixed order, whatever the order on the command line: gauge options and
// requirements, the values of the other options, the study file, then the combinations. With
// several mistakes, the first in this order is the one reported.
StudyOptions parseStudy(const std::vector<std::string>& args) {
  StudyOptions options;
  // Options that may be repeated or need converting are collected here as text; the others go
  // straight into the fields of StudyOptions.
  std::vector<std::string> variations, sizes, requirements;
  // Optional, so that an option left out differs from one given with an empty value: no --jobs
  // keeps the default, while an empty one is refused below.
  std::optional<std::string> out, jobs, shard, gaugeTimeout;
  bool gaugeInProcess = false;
  CommandLine line("study");
  // These calls only tell the parser which options exist and where their values go. Nothing is
  // filled until line.read, so no variable may be looked at before it, and all of them must
  // outlive it.
  line.values("--vary", "NAME=a,b,c", variations);
  line.value("--out", "RESULTS.csv", out);
  line.value("--json", "RESULTS.json", options.jsonPath);
  line.value("--jobs", "N", jobs);
  line.flag("--resume", options.resume, true);
  line.flag("--retry-errors", options.retryErrors, true);
  line.value("--max-days", "N", options.maxDays);
  line.flag("--progress-lines", options.progressLines, true);
  line.value("--shard", "K/N", shard);
  line.value("--plot", "FILE.png", options.plotPath);
  line.value("--html", "FILE.html", options.htmlPath);
  line.flag("--dark", options.dark);
  line.value("--plot-figure", "COLUMN", options.plotFigure);
  line.value("--plot-x", "NAME", options.plotX);
  line.value("--plot-lines", "NAME", options.plotLines);
  // The last --size counts.
  line.values("--size", "WxH", sizes);
  line.values("--require", "FIGURE<=VALUE", requirements);
  line.value("--junit", "FILE.xml", options.junitPath);
  line.flag("--gauge-in-process", gaugeInProcess);
  line.value("--gauge-timeout", "SECONDS", gaugeTimeout);
  // Fills the variables bound above and returns the words that are not options, among them the
  // study file's path.
  const std::vector<std::string> words = line.read(args, 2);
  {
    // Read as run reads them, with the same checks and texts.
    GaugeChoice gauges;
    // Passed on only when given, so that otherwise the defaults of GaugeChoice stand.
    if (gaugeInProcess) parseGaugeOption("--gauge-in-process", gauges);
    if (gaugeTimeout) parseGaugeOption("--gauge-timeout=" + *gaugeTimeout, gauges);
    // Tested after both options are parsed, so the conflict is found in whichever order they were
    // written.
    if (gauges.inProcess && gauges.timeoutS)
      throw UsageError(
          "--gauge-timeout needs the plugin in its own process, not --gauge-in-process");
    // Filled by position: the order must follow that of the fields of ScenarioGaugeOptions.
    options.gauges = {gauges.inProcess, gauges.timeoutS};
    options.requirements = parseStudyRequirements(requirements);
  }
  // A StudyError raised while the study's own formats are parsed is caught at the end of this
  // block and thrown again as a UsageError with the same text, the type that parseStudy promises
  // its callers.
  try {
    // The order of the texts is kept because it shapes the grid: the first --vary changes slowest.
    // isRunSetting is handed in as the test for names, so the format code need not know run's
    // settings.
    for (const std::string& v : variations)
      options.variations.push_back(formats::study::parseVariation(v, isRunSetting));
    // An --out that was left out passes this check and is refused further down.
    checkFileOption("--out", out);
    checkFileOption("--json", options.jsonPath);
    // The order of the tests matters: std::stoi sees only one to four digits, so it can neither
    // throw on an empty or odd text nor overflow. "12" gives 12, "-1" fails on its sign, "10000"
    // on its length and "0" on the last test. Zero has to be refused, as in StudyOptions it means
    // one job per core.
    if (jobs) {
      const std::string& n = *jobs;
      if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(n) < 1)
        throw UsageError("malformed option '--jobs=" + n + "' (N from 1 to 9999)");
      // More jobs than the machine has cores are accepted here; jobsFor lowers the number when the
      // pool is sized.
      options.jobs = static_cast<unsigned>(std::stoi(n));
    }
    // daysOf serves as the check alone. The text itself is kept, since StudyOptions carries the
    // bound as text.
    if (options.maxDays && !daysOf(*options.maxDays))
      throw UsageError("malformed option '--max-days=" + *options.maxDays +
                       "' (N is a number of days above 0)");
    // Without --shard the default Shard of StudyOptions stays in place.
    if (shard) options.shard = formats::study::parseShard(*shard);
    checkFileOption("--plot", options.plotPath);
    checkFileOption("--html", options.htmlPath);
    checkFileOption("--junit", options.junitPath);
    // This and the next two name a column or a setting, not a file, but go through the same check.
    checkFileOption("--plot-figure", options.plotFigure);
    checkFileOption("--plot-x", options.plotX);
    checkFileOption("--plot-lines", options.plotLines);
    // Each size is checked, even one that a later --size replaces, so a malformed one is refused
    // wherever it stands.
    for (const std::string& size : sizes) {
      int w = 0, h = 0;
      char tail = 0;
      // Exactly two conversions must succeed. In "800x500" the tail finds nothing, which leaves
      // two; in "800x500px" it takes the "p", which makes three and is refused. The width of five
      // digits keeps the numbers within an int: "1234567x500" reads 12345, then meets "6" where an
      // "x" must stand and stops at one conversion.
      if (std::sscanf(size.c_str(), "%5dx%5d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 ||
          w > kMaxImageSide || h > kMaxImageSide)
        throw UsageError("malformed option '--size=" + size + "' (WxH, each from 1 to " +
                         std::to_string(kMaxImageSide) + ")");
      options.plotWidth = w;
      options.plotHeight = h;
    }
  } catch (const formats::study::StudyError& e) {
    throw UsageError(e.what());
  }
  for (const std::string& word : words) {
    // The path doubles as the mark that a file was already named, so the second word is the one
    // the error quotes.
    if (options.studyPath) throw UsageError("study takes one study file, not also '" + word + "'");
    options.studyPath = word;
  }
  // Either source of scenarios is enough; with both, the rows of the file are combined with the
  // grid.
  if (!options.studyPath && options.variations.empty())
    throw UsageError("study needs a study file or --vary NAME=a,b,c");
  // outPath is a plain string, in which a missing option could not be told from an empty path, so
  // the test is made on the optional.
  if (!out) throw UsageError("study needs --out=RESULTS.csv");
  options.outPath = *out;
  // The option only changes which rows of an earlier table are run again, and without --resume no
  // such rows are kept.
  if (options.retryErrors && !options.resume) throw UsageError("--retry-errors needs --resume");
  // --html counts as well as --plot, because its page also holds the picture these options
  // describe.
  if (!options.plotPath && !options.htmlPath &&
      (options.plotFigure || options.plotX || options.plotLines))
    throw UsageError("--plot-figure, --plot-x and --plot-lines need --plot=FILE.png");
  return options;
}

// The fixed text is interrupted twice, for the listing's columns and for the accuracy figures,
// both built from their tables first, so a new entry there appears in the help by itself. The
// surrounding lines are written by hand and have to be kept in step with the code.
std::string studyUsageText() {
  std::string listing;
  // The name is padded to 26 characters so that the meanings line up: a name of 14 gets 12 spaces.
  // No name may be longer, as the subtraction is unsigned and would wrap to a huge count, which
  // std::string refuses by throwing.
  for (const formats::study::ListingColumn& c : formats::study::kListingColumns)
    listing += "    " + std::string(c.name) + std::string(26 - c.name.size(), ' ') +
               std::string(c.meaning) + "\n";
  std::string figures;
  // Padded as the listing above, with the same limit on a name's length.
  for (const model::accuracy::FigureName& f : model::accuracy::kFigureNames)
    figures += "    " + std::string(f.name) + std::string(26 - f.name.size(), ' ') +
               std::string(f.meaning) + "\n";
  // Some values are repeated here from elsewhere, such as the picture's default 800x500 from
  // StudyOptions and the 1 to N range of a shard; a change there needs one here. The lines for
  // learned_offset and warnings are typed out, with their meanings aligned by hand to the 26
  // characters used for the generated ones.
  return "study: many runs, each one `run` from the program's start state with the\n"
         "settings of one scenario, on every core; one results row per scenario.\n"
         "  STUDY.csv              a header of setting names (any NAME that run\n"
         "                         takes), then one row per scenario; an empty cell\n"
         "                         keeps the default. Fields may be quoted; blank\n"
         "                         lines and lines starting with # are skipped.\n"
         "                         The stimulus options of run are columns too:\n"
         "                         profile and protocol (a file's path, relative to\n"
         "                         the study file's folder, or absolute; --vary\n"
         "                         paths are relative to the current folder),\n"
         "                         charge-positive and repeat (0 or 1),\n"
         "                         capacity_Ah and chargeEfficiencyPct, and\n"
         "                         max_days (as run's --max-days). A file that\n"
         "                         cannot be read, is refused or is not a regular\n"
         "                         file fails its scenarios only; the files'\n"
         "                         contents belong to the study's hash, and a file\n"
         "                         that changes while the study runs fails it.\n"
         "                         So are gauge (a gauge plugin's file, a path as\n"
         "                         for profile) and gauge_param (its parameter text):\n"
         "                         the scenario runs the plugin beside the built-in\n"
         "                         gauge, as run --gauge=PLUGIN.so --gauge-param=TEXT,\n"
         "                         and its row is the plugin's. One plugin a\n"
         "                         scenario: compare several with --vary\n"
         "                         gauge=a.so,b.so, a row per scenario and gauge. The\n"
         "                         plugins' SHA-256s belong to the study's hash\n"
         "                         (--resume and study merge refuse rows of another\n"
         "                         build of a plugin); an empty gauge cell is the\n"
         "                         built-in gauge alone\n"
         "  --vary NAME=a,b,c      a grid of values, repeatable: every combination,\n"
         "                         the first --vary slowest; with a study file,\n"
         "                         every row of the file with every combination\n"
         "  --out=RESULTS.csv      the results table (required)\n"
         "  --json=RESULTS.json    the same table as JSON, figures as numbers\n"
         "  --jobs=N               runs at a time (default and most: one per core)\n"
         "  --max-days=N           end each scenario once N days are simulated, as\n"
         "                         run --max-days (a max_days cell wins)\n"
         "  --shard=K/N            only every N-th scenario from K on (1 <= K <= N),\n"
         "                         a partial table for study merge\n"
         "  --resume               keep the finished rows of RESULTS.csv and run the\n"
         "                         missing ones (runs all if the file is not there)\n"
         "  --retry-errors         with --resume, also run the rows that ended with\n"
         "                         an error again\n"
         "  --progress-lines       a line DONE/TOTAL on standard output at the start\n"
         "                         and whenever a scenario has finished, for a\n"
         "                         program that follows the study\n"
         "  --plot=FILE.png        a picture of one figure against one setting, a\n"
         "                         line per value of another (--size=WxH, default\n"
         "                         800x500); FILE.svg or FILE.pdf for a vector one\n"
         "  --html=FILE.html       one self-contained page: the results table\n"
         "                         (sortable by a click on a heading) and the picture\n"
         "  --dark                 the picture on black\n"
         "  --plot-figure=COLUMN   the figure (default max_abs_error_pct)\n"
         "  --plot-x=NAME          the setting along the axis (default: the first\n"
         "                         varied setting, else the study's first column)\n"
         "  --plot-lines=NAME      one line per value of this setting (default: the\n"
         "                         next one)\n"
         "  --require=FIGURE<=VALUE\n"
         "                         an accuracy figure (a column below; also <, >=,\n"
         "                         >) every scenario's gauge must meet: the plugin's\n"
         "                         where the scenario names one, else the built-in\n"
         "                         gauge's (repeatable). After writing every output,\n"
         "                         a line per failure on standard error and exit\n"
         "                         status 3. A plugin that did not end ok fails;\n"
         "                         scenarios that ended with an error fail as always\n"
         "  --junit=FILE.xml       JUnit XML for a CI server: one test case per\n"
         "                         scenario and gauge (grouped by the gauge's name\n"
         "                         and version), failed where a requirement fails,\n"
         "                         an error where the scenario ended with an error\n"
         "                         or its plugin did not end ok, skipped where it\n"
         "                         was not run\n"
         "  --gauge-timeout=SECONDS, --gauge-in-process\n"
         "                         how the scenarios' plugins run, as in run: by\n"
         "                         default each in a child process of its worker,\n"
         "                         ended after 10 s without progress\n"
         "  RESULTS.csv starts with a line \"# gaugelab study HASH, N scenarios,\n"
         "  format 2\" (\", shard K/N\" for a part); HASH identifies the study's\n"
         "  contents, the format its columns (tables of an earlier format are\n"
         "  refused by --resume and study merge). Then\n"
         "  the columns: scenario (from 1), the study's settings as the run used\n"
         "  them, end (empty, schedule_ended, stopped at max_days, error,\n"
         "  internal_error, or missing when the study was stopped before it ran),\n"
         "  message (the error's text),\n"
         "  with a gauge column: gauge_name, gauge_version, gauge_sha256, gauge_end\n"
         "  (ok, crashed, timed_out, refused, invalid_estimate) and gauge_message\n"
         "  (the plugin's failure), empty for the built-in gauge,\n"
         "  then the listing's\n"
         "  figures after the last completed block:\n" +
         listing +
         "    learned_offset            the inpsOfs box after the run\n"
         "  then the gauge's accuracy, as run --report=FILE.json gives it (the same\n"
         "  numbers, as JSON writes them; a plugin's as its \"gauges\" entry):\n" +
         figures +
         "    warnings                  the kinds of the report's warnings in the\n"
         "                              order they first occurred, separated by ;\n"
         "  An empty cell is a figure that does not exist, null in the report and\n"
         "  in --json: the error figures before the first block has ended, an\n"
         "  empty time when that model never read empty, and every figure of a\n"
         "  scenario that failed before its run or was not run.\n"
         "  Ctrl-C stops the study: finished rows are written, the others marked\n"
         "  missing (exit status 130); --resume with the same arguments finishes it.\n"
         "  SIGTERM and SIGHUP (a batch system's cancel or time limit, a closed\n"
         "  terminal) stop it the same way; a scenario ended by that signal is\n"
         "  missing, not an error. Workers die with their study.\n"
         "  Examples:\n"
         "    gaugelab-cli study --vary inpsTempDC=0,25,45 --max-days=30 --out=temps.csv\n"
         "    gaugelab-cli study cells.csv --vary adcBits=8,10,12 --out=r.csv --json=r.json\n"
         "    gaugelab-cli study cells.csv --vary adcBits=8,10,12 --out=r.csv --resume\n"
         "    gaugelab-cli study --vary inpsTempDC=0,25 --vary inpsLoadDCbias=500,1000 \\\n"
         "      --max-days=30 --out=r.csv --plot=r.svg --plot-figure=rms_error_pct\n"
         "  two firmware builds across temperatures, as a CI gate:\n"
         "    gaugelab-cli study --vary gauge=fw12.so,fw13.so --vary inpsTempDC=0,25,45 \\\n"
         "      --max-days=30 --out=fw.csv --require='max_abs_error_pct<=2' --junit=fw.xml\n"
         "\n"
         "study merge: joins the partial tables of a sharded study into one, the\n"
         "same as the unsharded study writes; refuses parts of another study, a\n"
         "scenario in two parts and a scenario in none.\n"
         "  --out=RESULTS.csv, --json=RESULTS.json\n"
         "                         the merged table, as study writes them\n"
         "  --require=FIGURE<=VALUE, --junit=FILE.xml\n"
         "                         the gate of study, on the merged table: the same\n"
         "                         requirements, lines, JUnit cases and exit status\n"
         "                         3, after every output is written\n"
         "  On a cluster, run the shards as separate jobs and merge their tables,\n"
         "  e.g. with GNU parallel over several hosts:\n"
         "    parallel -S host1,host2 --wd . gaugelab-cli study s.csv --shard={}/4 \\\n"
         "      --out=part{}.csv ::: 1 2 3 4\n"
         "    gaugelab-cli study merge part*.csv --out=results.csv \\\n"
         "      --require='max_abs_error_pct<=2' --junit=results.xml\n"
         "  or with Slurm: scripts/study-slurm.sh s.csv results.csv 4\n"
         "  Exit status: 0 every scenario ran to the empty cell or the end of its\n"
         "  profile or protocol, 1 some ended with\n"
         "  an error, 2 a bad command line or file, 3 a requirement failed,\n"
         "  130 stopped by Ctrl-C.\n";
}

}  // namespace cli
