#include "cli/study_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "cli/args.h"
#include "cli/command_line.h"
#include "cli/files_apart.h"
#include "cli/interrupt.h"
#include "cli/progress_bar.h"
#include "cli/study_gate.h"
#include "cli/study_options.h"
#include "cli/study_pool.h"
#include "cli/study_scenario.h"
#include "core/formats/study.h"
#include "core/model/accuracy.h"
#include "core/plots/study_plot.h"
#include "core/raster/cairo_canvas.h"
#include "core/raster/image_canvas.h"
#include "core/report/html_report.h"
#include "core/report/report_plot.h"
#include "core/report/report_text.h"
#include "core/text/atomic_file.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// ---- Files ----------------------------------------------------------------------

// A study file, read to its end but no further than the study reader
// accepts: a small file takes a small buffer.
std::string readBounded(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read '" + path + "': " + std::strerror(errno));
  std::string text;
  char buffer[1 << 16];
  while (text.size() <= formats::study::kMaxFileBytes) {
    in.read(buffer, sizeof buffer);
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad()) throw UsageError("cannot read '" + path + "'");
  return text;
}

// A results table, read as it streams in: a table is as long as its study.
formats::study::Results readTable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read '" + path + "': " + std::strerror(errno));
  formats::study::Results results = formats::study::readResults(in, path);
  if (in.bad()) throw UsageError("cannot read '" + path + "'");
  return results;
}

// ---- The scenarios and the files they read --------------------------------------

// Where a scenario's profile or protocol is: a path written in the study
// file is relative to the file's folder, one given with --vary to the
// current folder, an absolute one stays as it is. The file is only ever
// opened for reading, by the run's reader; no shell sees the path.
std::string schedulePath(const StudyOptions& options, const formats::study::Study& s,
                         std::size_t column, const std::string& text) {
  const std::size_t fileColumns = s.columns.size() - options.variations.size();
  if (column >= fileColumns || !options.studyPath || fs::path(text).is_absolute()) return text;
  const fs::path folder = fs::path(*options.studyPath).parent_path();
  return folder.empty() ? text : (folder / text).string();
}

bool isScheduleFile(std::string_view name) {
  return name == kProfileColumn || name == kProtocolColumn;
}

bool isGaugeFile(std::string_view name) {
  return name == kGaugeColumn;
}

bool hasGaugeColumn(const formats::study::Study& s) {
  return std::find(s.columns.begin(), s.columns.end(), kGaugeColumn) != s.columns.end();
}

std::vector<Override> overridesOf(const StudyOptions& options, const formats::study::Study& s,
                                  std::size_t scenario) {
  std::vector<Override> overrides;
  for (std::size_t c = 0; c < s.columns.size(); ++c) {
    const std::string& text = s.cells[scenario][c];
    if (text.empty()) continue;
    const bool file = isScheduleFile(s.columns[c]) || isGaugeFile(s.columns[c]);
    overrides.push_back({s.columns[c], file ? schedulePath(options, s, c, text) : text});
  }
  if (options.maxDays && std::none_of(overrides.begin(), overrides.end(),
                                      [](const Override& o) { return o.name == kMaxDaysColumn; }))
    overrides.push_back({std::string(kMaxDaysColumn), *options.maxDays});
  return overrides;
}

// The profiles and protocols (or the gauge plugins) the study names, each
// once, in the order the study first names it: the text of its cell and
// the path it is read from.
std::vector<std::pair<std::string, std::string>> scheduleFiles(
    const StudyOptions& options, const formats::study::Study& s,
    bool (*isFileColumn)(std::string_view) = isScheduleFile) {
  std::vector<std::pair<std::string, std::string>> files;
  std::set<std::string> seen;
  for (std::size_t c = 0; c < s.columns.size(); ++c) {
    if (!isFileColumn(s.columns[c])) continue;
    for (const std::vector<std::string>& row : s.cells)
      if (!row[c].empty() && seen.insert(std::to_string(c) + ":" + row[c]).second)
        files.emplace_back(row[c], schedulePath(options, s, c, row[c]));
  }
  return files;
}

// The contents of the profiles and protocols the study names, for its hash:
// parts of one study run against other files are parts of another study.
// Only a regular file is read: its scenarios read it again, which a pipe or
// a device cannot give twice, so their scenarios fail and its hash says so.
std::string scheduleContents(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string contents;
  for (const auto& [text, path] : files) {
    struct stat st {};
    const bool regular = ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
    const std::optional<std::string> hash =
        regular ? formats::study::fileHash(path) : std::optional<std::string>("not a regular file");
    contents += text + "=" + hash.value_or("unreadable") + "\n";
  }
  return contents;
}

// The gauge plugins' SHA-256s, for the study's hash: a row of one build of
// a plugin and a row of another are rows of two studies, which --resume
// and study merge refuse to join.
// Only a regular file is read, as for the profiles: a pipe or a device
// (/dev/zero) could block the study or never end.
std::optional<std::string> pluginSha256(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return report::report_text::fileSha256(path);
}

std::string gaugeContents(const std::vector<std::pair<std::string, std::string>>& plugins) {
  std::string contents;
  for (const auto& [text, path] : plugins)
    contents += text + "=" + pluginSha256(path).value_or("unreadable") + "\n";
  return contents;
}

// The study's hash: its scenarios, the files they read and a bound on their
// time that no column gives.
std::string studyHashOf(const StudyOptions& options, const formats::study::Study& s,
                        const std::string& contents) {
  std::string extra = contents;
  if (options.maxDays) extra += "--max-days=" + *options.maxDays + "\n";
  return formats::study::studyHash(s, extra);
}

// Refuses the results of scenarios that ran against a profile or protocol
// that changed while the study ran: rows from two versions of a file under
// one hash would pass for one study. Names the first file that changed.
void checkFilesUnchanged(const std::vector<std::pair<std::string, std::string>>& files,
                         const std::vector<std::pair<std::string, std::string>>& plugins,
                         const std::string& contents) {
  const std::string now = scheduleContents(files) + gaugeContents(plugins);
  if (now == contents) return;
  std::size_t at = 0;
  while (at < now.size() && at < contents.size() && now[at] == contents[at]) ++at;
  const std::size_t line = now.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t start = at == 0 || line == std::string::npos ? 0 : line + 1;
  const std::string name = now.substr(start, now.find('=', start) - start);
  throw UsageError("'" + name +
                   "' changed while the study ran, so its scenarios ran against two versions; "
                   "no results are written: run the study again");
}

// ---- The results table ----------------------------------------------------------

std::vector<std::string> resultColumns(const formats::study::Study& s) {
  std::vector<std::string> columns{"scenario"};
  columns.insert(columns.end(), s.columns.begin(), s.columns.end());
  columns.emplace_back(formats::study::kEndColumn);
  columns.emplace_back(formats::study::kMessageColumn);
  if (hasGaugeColumn(s))
    for (const std::string_view c :
         {formats::study::kGaugeNameColumn, formats::study::kGaugeVersionColumn,
          formats::study::kGaugeSha256Column, formats::study::kGaugeEndColumn,
          formats::study::kGaugeMessageColumn})
      columns.emplace_back(c);
  for (const formats::study::ListingColumn& c : formats::study::kListingColumns)
    columns.emplace_back(c.name);
  columns.emplace_back(formats::study::kLearnedOffsetColumn);
  for (const model::accuracy::FigureName& f : model::accuracy::kFigureNames)
    columns.emplace_back(f.name);
  columns.emplace_back(formats::study::kWarningsColumn);
  return columns;
}

// The scenario's number and settings as the run used them, defaults written
// out.
std::vector<std::string> settingCells(const formats::study::Study& s, std::size_t scenario) {
  std::vector<std::string> cells{std::to_string(scenario + 1)};
  for (std::size_t c = 0; c < s.columns.size(); ++c) {
    const std::string& text = s.cells[scenario][c];
    cells.push_back(text.empty() ? defaultText(s.columns[c]) : text);
  }
  return cells;
}

// gaugeSha256: the SHA-256 of the scenario's plugin, "" without one.
std::vector<std::string> resultRow(const formats::study::Study& s, std::size_t scenario,
                                   const Outcome& outcome, const std::string& gaugeSha256) {
  std::vector<std::string> cells = settingCells(s, scenario);
  cells.push_back(outcome.end);
  cells.push_back(outcome.message);
  if (hasGaugeColumn(s)) {
    const bool plugin = !outcome.gaugeEnd.empty();
    cells.insert(cells.end(),
                 {outcome.gaugeName, outcome.gaugeVersion, plugin ? gaugeSha256 : std::string(),
                  outcome.gaugeEnd, outcome.gaugeMessage});
  }
  std::vector<std::string> numbers;
  if (outcome.listing.size() == 14) numbers = formats::study::listingNumbers(outcome.listing);
  numbers.resize(std::size(formats::study::kListingColumns));
  cells.insert(cells.end(), numbers.begin(), numbers.end());
  cells.push_back(outcome.learnedOffset);
  std::vector<std::string> figures = outcome.figures;
  figures.resize(model::accuracy::kFigureCount);
  cells.insert(cells.end(), figures.begin(), figures.end());
  cells.push_back(outcome.warnings);
  return cells;
}

std::vector<std::string> missingRow(const formats::study::Study& s, std::size_t scenario) {
  std::vector<std::string> cells = settingCells(s, scenario);
  cells.emplace_back(formats::study::kEndMissing);
  cells.resize(resultColumns(s).size());
  return cells;
}

std::string numberList(const std::vector<std::int64_t>& numbers) {
  std::string list;
  for (std::size_t i = 0; i < numbers.size() && i < 20; ++i)
    list += (i ? ", " : "") + std::to_string(numbers[i]);
  if (numbers.size() > 20) list += ", ...";
  return list;
}

// ---- The outputs ----------------------------------------------------------------

// The study's outputs, opened before the first scenario, so that a path that
// cannot be written fails at once rather than after every scenario has run;
// each replaces its old file only once all of them are complete.
struct Outputs {
  std::optional<text::atomic_file::AtomicFile> table;
  std::optional<text::atomic_file::AtomicFile> json;
  std::optional<text::atomic_file::AtomicFile> plot;
  std::optional<text::atomic_file::AtomicFile> html;
  std::optional<text::atomic_file::AtomicFile> junit;
};

void openOutputs(Outputs& outputs, const std::string& outPath,
                 const std::optional<std::string>& jsonPath,
                 const std::optional<std::string>& plotPath,
                 const std::optional<std::string>& htmlPath = std::nullopt,
                 const std::optional<std::string>& junitPath = std::nullopt) {
  try {
    outputs.table.emplace(outPath);
    if (jsonPath) outputs.json.emplace(*jsonPath);
    if (plotPath) outputs.plot.emplace(*plotPath);
    if (htmlPath) outputs.html.emplace(*htmlPath);
    if (junitPath) outputs.junit.emplace(*junitPath);
  } catch (const text::atomic_file::WriteError& e) {
    throw UsageError(e.what());
  }
}

void writeResults(const formats::study::Results& results, Outputs& outputs) {
  try {
    outputs.table->write(formats::study::resultsCsv(results));
    outputs.table->finish();
    if (outputs.json) {
      outputs.json->write(formats::study::resultsJson(results));
      outputs.json->finish();
    }
    outputs.table->commit();
    if (outputs.json) outputs.json->commit();
  } catch (const text::atomic_file::WriteError& e) {
    throw UsageError(e.what());
  }
}

// The figure drawn when none is chosen: how far the gauge was off at worst.
constexpr std::string_view kPlotFigure = "max_abs_error_pct";

// The picture's choice: the chosen figure against the first varied
// setting (or the study's first column), a line per value of the second;
// a gauge plugin is never the axis, by default.
// Checked against the table's columns before any scenario runs.
plots::study_plot::PlotChoice choosePlot(const StudyOptions& options,
                                         const formats::study::Study& s,
                                         const formats::study::Results& results) {
  plots::study_plot::PlotChoice choice;
  choice.figure = options.plotFigure.value_or(std::string(kPlotFigure));
  // Varied settings come last among the columns, in --vary order.
  const std::size_t firstVaried = s.columns.size() - options.variations.size();
  std::vector<std::string> axes(s.columns.begin() + static_cast<std::ptrdiff_t>(firstVaried),
                                s.columns.end());
  axes.insert(axes.end(), s.columns.begin(),
              s.columns.begin() + static_cast<std::ptrdiff_t>(firstVaried));
  // A plugin is no axis: its file names make a line each instead.
  std::stable_partition(axes.begin(), axes.end(), [](const std::string& name) {
    return name != kGaugeColumn && name != kGaugeParamColumn;
  });
  choice.x = options.plotX.value_or(axes[0]);
  std::erase(axes, choice.x);
  choice.lines = options.plotLines.value_or(axes.empty() ? std::string() : axes[0]);
  for (const std::string* name : {&choice.figure, &choice.x, &choice.lines})
    if (!name->empty() && results.column(*name) == std::string::npos)
      throw UsageError("cannot plot: the results have no column '" + *name + "'");
  return choice;
}

// The study's picture in a format (PNG, SVG or PDF).
std::string plotBytes(const StudyOptions& options, const plots::study_plot::PlotChoice& choice,
                      const formats::study::Results& results, raster::picture::Format format) {
  try {
    return raster::picture::render(
        format, options.plotWidth, options.plotHeight, [&](raster::picture::Painter& p) {
          report::report_plot::drawStudy(p, options.plotWidth, options.plotHeight, results, choice,
                                         report::report_plot::styleFor(options.dark));
        });
  } catch (const formats::study::StudyError& e) {
    throw UsageError(std::string("cannot plot: ") + e.what());
  }
}

// Writes into a file opened before the first scenario.
void commitBytes(text::atomic_file::AtomicFile& file, std::string_view bytes) {
  try {
    file.write(bytes);
    file.commit();
  } catch (const text::atomic_file::WriteError& e) {
    throw UsageError(e.what());
  }
}

void writePlot(const StudyOptions& options, const plots::study_plot::PlotChoice& choice,
               const formats::study::Results& results, text::atomic_file::AtomicFile& file) {
  commitBytes(
      file,
      plotBytes(
          options, choice, results,
          raster::picture::formatOf(*options.plotPath).value_or(raster::picture::Format::Png)));
}

void writeHtml(const StudyOptions& options, const formats::study::Study& s,
               const plots::study_plot::PlotChoice& choice, const formats::study::Results& results,
               text::atomic_file::AtomicFile& file) {
  report::html_report::StudyReport report;
  report.version = GAUGELAB_VERSION;
  report.date = report::html_report::nowText();
  std::string varied;
  for (const std::string& column : s.columns)
    varied += (varied.empty() ? "" : ", ") + report::report_plot::columnCaption(column);
  report.title = std::to_string(results.scenarios) + " scenarios" +
                 (varied.empty() ? std::string() : " over " + varied);
  report.results = &results;
  // A table without a single point to draw still makes a page.
  try {
    report.pictures.push_back({report::report_plot::columnCaption(choice.figure) + " against " +
                                   report::report_plot::columnCaption(choice.x),
                               plotBytes(options, choice, results, raster::picture::Format::Svg)});
  } catch (const UsageError&) {
  }
  commitBytes(file, report::html_report::studyReportHtml(report));
}

// One JUnit test case per scenario and gauge.
void writeJunit(const StudyOptions& options, const formats::study::Study& s,
                const formats::study::Results& results, text::atomic_file::AtomicFile& file) {
  commitBytes(file, junitDocument(results, s.columns.size(), options.requirements));
}

// ---- The study ------------------------------------------------------------------

std::string clockText(double seconds) {
  const auto s = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

int runStudy(const StudyOptions& options) {
  formats::study::Study base;
  try {
    if (options.studyPath)
      base = formats::study::readStudy(readBounded(*options.studyPath), *options.studyPath,
                                       isRunSetting);
  } catch (const formats::study::StudyError& e) {
    throw UsageError(e.what());
  }
  formats::study::Study s;
  try {
    s = formats::study::expand(base, options.variations);
  } catch (const formats::study::StudyError& e) {
    throw UsageError(e.what());
  }

  // Every file the study reads and writes, apart before any work; the table
  // --resume reads is the one it replaces.
  const std::vector<std::pair<std::string, std::string>> files = scheduleFiles(options, s);
  const std::vector<std::pair<std::string, std::string>> plugins =
      scheduleFiles(options, s, isGaugeFile);
  if ((options.gauges.inProcess || options.gauges.timeoutS) && plugins.empty())
    throw UsageError(
        std::string(options.gauges.inProcess ? "--gauge-in-process" : "--gauge-timeout") +
        " needs a scenario with a gauge plugin (a gauge column, or --vary "
        "gauge=PLUGIN.so)");
  {
    std::vector<NamedFile> inputs;
    if (options.studyPath) inputs.push_back({"the study file", *options.studyPath});
    for (const auto& [text, path] : files)
      inputs.push_back({"a scenario's profile or protocol", path});
    for (const auto& [text, path] : plugins) inputs.push_back({"a scenario's gauge plugin", path});
    std::vector<NamedFile> outputs{{"--out", options.outPath}};
    if (options.jsonPath) outputs.push_back({"--json", *options.jsonPath});
    if (options.plotPath) outputs.push_back({"--plot", *options.plotPath});
    if (options.htmlPath) outputs.push_back({"--html", *options.htmlPath});
    if (options.junitPath) outputs.push_back({"--junit", *options.junitPath});
    checkFilesApart(inputs, outputs, options.progressLines);
  }
  const std::string contents = scheduleContents(files) + gaugeContents(plugins);
  // Each plugin's SHA-256 for its rows, by the path it is loaded from; the
  // files are checked unchanged once the study has run.
  std::map<std::string, std::string> sha256ByPath;
  for (const auto& [text, path] : plugins) sha256ByPath[path] = pluginSha256(path).value_or("");
  const auto gaugeSha256Of = [&](std::size_t scenario) {
    for (std::size_t c = 0; c < s.columns.size(); ++c)
      if (isGaugeFile(s.columns[c]) && !s.cells[scenario][c].empty())
        return sha256ByPath[schedulePath(options, s, c, s.cells[scenario][c])];
    return std::string();
  };

  formats::study::Results results;
  results.hash = studyHashOf(options, s, contents);
  results.scenarios = static_cast<std::int64_t>(s.cells.size());
  results.shard = options.shard;
  results.columns = resultColumns(s);
  std::optional<plots::study_plot::PlotChoice> plot;
  if (options.plotPath || options.htmlPath) plot = choosePlot(options, s, results);

  if (options.resume && fs::exists(options.outPath)) {
    formats::study::Results earlier;
    try {
      earlier = readTable(options.outPath);
    } catch (const formats::study::StudyError& e) {
      throw UsageError(std::string("cannot resume: ") + e.what());
    }
    if (earlier.hash != results.hash || earlier.scenarios != results.scenarios ||
        earlier.columns != results.columns)
      throw UsageError("cannot resume: '" + options.outPath + "' holds results of another study");
    if (earlier.shard.k != results.shard.k || earlier.shard.n != results.shard.n)
      throw UsageError("cannot resume: '" + options.outPath + "' holds another shard");
    const std::size_t end = earlier.column(formats::study::kEndColumn);
    for (auto& [n, cells] : earlier.rows) {
      const bool failed = cells[end] == formats::study::kEndError ||
                          cells[end] == formats::study::kEndInternalError;
      if (cells[end] != formats::study::kEndMissing && !(failed && options.retryErrors))
        results.rows.emplace(n, std::move(cells));
    }
  }
  Outputs outputs;
  openOutputs(outputs, options.outPath, options.jsonPath, options.plotPath, options.htmlPath,
              options.junitPath);

  // The scenarios still to run, in the study's order.
  std::vector<std::size_t> todo;
  for (std::int64_t n = options.shard.k; n <= results.scenarios; n += options.shard.n)
    if (!results.rows.count(n)) todo.push_back(static_cast<std::size_t>(n - 1));
  std::vector<std::vector<Override>> tasks;
  for (const std::size_t i : todo) tasks.push_back(overridesOf(options, s, i));

  const unsigned jobs = jobsFor(options.jobs);
  ProgressBar bar(stderr);
  const auto startTime = std::chrono::steady_clock::now();
  std::size_t finished = 0;
  const auto progress = [&] {
    if (!bar.enabled()) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    const double rate = elapsed > 0 ? static_cast<double>(finished) / elapsed : 0;
    std::string note = std::to_string(finished) + "/" + std::to_string(tasks.size()) + " scenarios";
    if (finished > 0) {
      char text[32];
      std::snprintf(text, sizeof text, ", %.3g/s", rate);
      note += text;
      note += ", " + clockText(static_cast<double>(tasks.size() - finished) / rate) + " left";
    }
    bar.update(
        tasks.empty() ? 1.0 : static_cast<double>(finished) / static_cast<double>(tasks.size()),
        note);
  };
  const auto progressLine = [&] {
    if (!options.progressLines) return;
    std::printf("%zu/%zu\n", finished, tasks.size());
    std::fflush(stdout);
  };
  bool complete = true;
  {
    InterruptGuard guard;
    progress();
    progressLine();
    complete = runPool(
        tasks, jobs,
        [&](std::size_t task, const Outcome& outcome) {
          const std::size_t scenario = todo[task];
          results.rows[static_cast<std::int64_t>(scenario) + 1] =
              resultRow(s, scenario, outcome, gaugeSha256Of(scenario));
          ++finished;
          progressLine();
        },
        progress, options.gauges);
  }
  bar.clear();

  checkFilesUnchanged(files, plugins, contents);
  if (!complete) {
    for (const std::size_t scenario : todo)
      results.rows.try_emplace(static_cast<std::int64_t>(scenario) + 1, missingRow(s, scenario));
    writeResults(results, outputs);
    if (outputs.junit) writeJunit(options, s, results, *outputs.junit);
    const std::vector<std::int64_t> missing = results.missing();
    std::cerr << "gaugelab-cli: study stopped; " << missing.size() << " of " << results.rows.size()
              << " scenarios not run (" << numberList(missing)
              << "); run again with --resume to finish them\n";
    return kExitInterrupted;
  }
  writeResults(results, outputs);
  if (plot && outputs.plot) writePlot(options, *plot, results, *outputs.plot);
  if (plot && outputs.html) writeHtml(options, s, *plot, results, *outputs.html);
  if (outputs.junit) writeJunit(options, s, results, *outputs.junit);
  for (const std::string& line : report::report_text::studySummary(results, s.columns))
    std::cout << line << '\n';
  std::cout.flush();
  // The gate for a firmware team's CI, once every output is written.
  const std::vector<std::string> failed = requirementLines(results, options.requirements);
  for (const std::string& line : failed) std::cerr << line << '\n';
  if (results.anyFailed()) return kExitFailed;
  return failed.empty() ? kExitOk : kExitRequirementFailed;
}

int mergeCommand(const std::vector<std::string>& args) {
  std::optional<std::string> out;
  std::optional<std::string> json;
  std::optional<std::string> junit;
  std::vector<std::string> requirementTexts;
  CommandLine line("study merge");
  line.value("--out", "RESULTS.csv", out);
  line.value("--json", "RESULTS.json", json);
  line.values("--require", "FIGURE<=VALUE", requirementTexts);
  line.value("--junit", "FILE.xml", junit);
  const std::vector<std::string> partPaths = line.read(args, 3);
  const std::vector<Requirement> requirements = parseStudyRequirements(requirementTexts);
  checkFileOption("--out", out);
  checkFileOption("--json", json);
  checkFileOption("--junit", junit);
  if (partPaths.empty()) throw UsageError("study merge needs the partial results files");
  if (!out) throw UsageError("study merge needs --out=RESULTS.csv");
  std::vector<NamedFile> inputs;
  for (const std::string& path : partPaths) inputs.push_back({"a part", path});
  std::vector<NamedFile> outputs{{"--out", *out}};
  if (json) outputs.push_back({"--json", *json});
  if (junit) outputs.push_back({"--junit", *junit});
  checkFilesApart(inputs, outputs, false);
  Outputs files;
  openOutputs(files, *out, json, std::nullopt, std::nullopt, junit);
  formats::study::Results whole;
  try {
    std::vector<formats::study::Results> parts;
    for (const std::string& path : partPaths) parts.push_back(readTable(path));
    whole = formats::study::mergeResults(parts, partPaths);
  } catch (const formats::study::StudyError& e) {
    throw UsageError(std::string("cannot merge: ") + e.what());
  }
  writeResults(whole, files);
  // The merged table is the one the unsharded study writes, and its
  // settings are the columns between the scenario's number and its end: the
  // gate judges it as the study does, with the same cases and lines.
  if (files.junit) {
    const std::size_t settingColumns = whole.column(formats::study::kEndColumn) - 1;
    commitBytes(*files.junit, junitDocument(whole, settingColumns, requirements));
  }
  const std::vector<std::string> failed = requirementLines(whole, requirements);
  for (const std::string& f : failed) std::cerr << f << '\n';
  if (whole.anyFailed()) return kExitFailed;
  return failed.empty() ? kExitOk : kExitRequirementFailed;
}

}  // namespace

int studyCommand(const std::vector<std::string>& args) {
  if (args.size() > 2 && args[2] == "merge") return mergeCommand(args);
  return runStudy(parseStudy(args));
}

}  // namespace cli
