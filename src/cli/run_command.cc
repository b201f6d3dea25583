#include "cli/run_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <vector>

#include "cli/controls.h"
#include "cli/headless_host.h"
#include "cli/interrupt.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "cli/schedule_options.h"
#include "core/accuracyplot.h"
#include "core/atomic_file.h"
#include "core/engine.h"
#include "core/image_canvas.h"
#include "core/numtext.h"
#include "core/run.h"
#include "core/settings.h"
#include "core/stimulus.h"
#include "core/stimulus_file.h"

namespace cli {

namespace {

// The trace's name for standard output.
constexpr std::string_view kStandardOutput = "-";

bool isNullDevice(const struct stat& st) {
  struct stat null {};
  return ::stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev;
}

// Whether `path` is the file standard output already writes to (/dev/stdout,
// or the file it was redirected to). Two outputs in one file would mix; the
// null device keeps nothing, so nothing can mix there.
bool isStandardOutput(const std::string& path) {
  struct stat file {
  }, out{};
  if (::stat(path.c_str(), &file) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return false;
  return file.st_dev == out.st_dev && file.st_ino == out.st_ino && !isNullDevice(file);
}

bool sameOutputFile(const std::string& a, const std::string& b) {
  struct stat st {};
  if (::stat(a.c_str(), &st) == 0 && isNullDevice(st)) return false;
  return atomic_file::sameFile(a, b);
}

// Refuses outputs that would land in one file: two of the trace, the graph,
// the accuracy picture and the report in the same file, or any of them in
// standard output beside the listing.
void checkOutputsApart(const RunOptions& options) {
  const bool traceToFile = options.tracePath && *options.tracePath != kStandardOutput;
  std::vector<std::pair<std::string_view, const std::string*>> files;
  if (traceToFile) files.emplace_back("--trace", &*options.tracePath);
  if (options.graphPath) files.emplace_back("--graph", &*options.graphPath);
  if (options.accuracyPath) files.emplace_back("--accuracy", &*options.accuracyPath);
  if (options.reportPath) files.emplace_back("--report", &*options.reportPath);
  for (std::size_t i = 0; i < files.size(); ++i)
    for (std::size_t j = i + 1; j < files.size(); ++j)
      if (sameOutputFile(*files[i].second, *files[j].second))
        throw UsageError(std::string(files[i].first) + " and " + std::string(files[j].first) +
                         " name the same file '" + *files[j].second + "'");
  if (traceToFile && isStandardOutput(*options.tracePath))
    throw UsageError(
        "--trace names standard output, where the listing goes; "
        "--trace=- writes the trace there and the listing to standard error");
  for (const auto& [name, path] : files)
    if (name != "--trace" && isStandardOutput(*path))
      throw UsageError(std::string(name) + " names standard output, where the listing goes");
}

// Every name the run command takes, with the text the run used.
std::vector<std::pair<std::string, std::string>> settingTexts(const RunOptions& options,
                                                              HeadlessHost& host) {
  std::vector<std::pair<std::string, std::string>> settings;
  for (const settings::Setting& c : settings::kSettings) {
    if (c.use != settings::Use::RunStart && c.use != settings::Use::Hardware &&
        c.use != settings::Use::RunLive)
      continue;
    settings.emplace_back(std::string(c.name), c.kind == settings::Kind::CheckBox
                                                   ? (host.checked(c.key) ? "1" : "0")
                                                   : host.text(c.key));
  }
  for (const settings::Key key : kSelfDischargeBoxes) {
    const std::string_view name = settings::row(key).name;
    std::string text(settings::row(key).defaultText);
    for (const Override& o : options.overrides)
      if (o.name == name) text = o.text;
    settings.emplace_back(std::string(name), text);
  }
  return settings;
}

}  // namespace

int runCommand(const RunOptions& options) {
  const std::optional<stimulus_file::Loaded> schedule = loadSchedule(options.schedule);
  const long double chargeEfficiency = chargeEfficiencyOf(options.schedule);

  ControlTexts controls = runDefaults();
  for (const Override& o : options.overrides) {
    if (controls.texts.count(o.name)) controls.texts[o.name] = o.text;
    if (controls.checks.count(o.name)) controls.checks[o.name] = o.text == "1";
  }
  checkOutputsApart(options);
  const bool traceToStandardOutput = options.tracePath && *options.tracePath == kStandardOutput;
  // With the trace on standard output, the listing goes to standard error.
  std::ostream& listingOut = traceToStandardOutput ? std::cerr : std::cout;

  // The outputs are opened now, so that a path that cannot be written fails
  // before the run rather than after it. Each goes to a temporary file that
  // replaces the old one only once the run has ended; until then the old
  // file stays as it was, whatever happens.
  std::optional<atomic_file::AtomicFile> trace;
  std::optional<atomic_file::AtomicFile> graphFile;
  std::optional<canvas::ImageCanvas> graph;
  std::optional<atomic_file::AtomicFile> accuracyFile;
  std::optional<atomic_file::AtomicFile> reportFile;
  try {
    if (options.tracePath && !traceToStandardOutput) trace.emplace(*options.tracePath);
    if (options.graphPath) {
      graphFile.emplace(*options.graphPath);
      graph.emplace(options.graphSize.width, options.graphSize.height);
    }
    if (options.accuracyPath) accuracyFile.emplace(*options.accuracyPath);
    if (options.reportPath) reportFile.emplace(*options.reportPath);
  } catch (const atomic_file::WriteError& e) {
    throw UsageError(e.what());
  }

  // The tool's one simulation, from the program's start state.
  engine::Model model;
  HeadlessHost host(model, std::move(controls));
  if (options.stopAfterBlocks) host.stopAtBlock(*options.stopAfterBlocks);
  if (options.maxDays) {
    const long double limit = *options.maxDays * 86400.0L;
    host.stopAfterBlockWhen([limit, &model] { return model.state.simTime >= limit; });
  }
  if (trace) host.traceTo(trace->stream(), options.traceEvery);
  if (traceToStandardOutput) host.traceTo(stdout, options.traceEvery);
  if (graph) host.drawGraphOn(&*graph);
  ProgressBar progress(stderr);
  host.showProgress(&progress);

  // The settings as the run reads them; a completed run writes the
  // learned offset into inpsOfs.
  std::vector<std::pair<std::string, std::string>> settings;
  if (options.reportPath) settings = settingTexts(options, host);

  if (schedule) std::cout << "stimulus: " << schedule->description() << '\n';
  std::optional<std::string> error;
  bool interrupted = false;
  std::optional<run::RunEnd> end;
  {
    const InterruptAsStop interrupt;
    host.stopAfterBlockWhen(&InterruptAsStop::requested);
    try {
      storeSelfDischargeBoxes(model.state, options.overrides);
    } catch (const std::exception& e) {
      error = e.what();
      // The run never started; the report still says how it ended.
      host.runEnded(run::RunEnd::Error, *error);
    }
    if (!error) {
      try {
        if (schedule) {
          stimulus::BuiltInGenerators generators(model.state);
          const std::unique_ptr<stimulus::Stimulus> stimulus =
              schedule->makeStimulus(generators, model.state);
          end = run::btnSimulClick(model, host,
                                   {stimulus::Evaluation::Fast, stimulus.get(), chargeEfficiency});
        } else {
          run::btnSimulClick(model, host);
        }
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    interrupted = InterruptAsStop::requested();
  }
  // The run's own message ends it as well: "internal error".
  if (!error && !host.messages().empty()) error = host.messages().back();
  progress.clear();
  host.finishTrace();
  // The trace's rows come first, the listing after them, never mixed.
  if (traceToStandardOutput) std::fflush(stdout);

  for (const std::string& line : host.listing()) listingOut << line << '\n';
  listingOut << "inpsOfs: " << host.text(settings::Key::inpsOfs) << '\n';
  if (end) listingOut << run::runEndText(*end) << '\n';
  if (error) listingOut << "error: " << *error << '\n';
  if (interrupted)
    listingOut << "interrupted: Ctrl-C stopped the run after the block in progress\n";
  listingOut.flush();

  // The outputs as the run left them, however it ended: every file is
  // complete before any replaces its old version.
  try {
    if (graph) {
      const std::vector<std::uint8_t> png = graph->pngBytes();
      graphFile->write(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
      graphFile->finish();
    }
    if (accuracyFile) {
      canvas::ImageCanvas image(options.accuracySize.width, options.accuracySize.height);
      accuracyplot::draw(image, options.accuracySize.width, options.accuracySize.height,
                         host.tracker(), ".");
      const std::vector<std::uint8_t> png = image.pngBytes();
      accuracyFile->write(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
      accuracyFile->finish();
    }
    if (reportFile) {
      ReportInput report;
      report.settings = std::move(settings);
      report.listing = host.listing();
      if (host.tracker().end() == run::RunEnd::Empty)
        report.learnedOffsetText = host.text(settings::Key::inpsOfs);
      report.tracker = &host.tracker();
      reportFile->write(reportJson(report));
      reportFile->finish();
    }
    if (trace) trace->finish();
    if (trace) trace->commit();
    if (graphFile) graphFile->commit();
    if (accuracyFile) accuracyFile->commit();
    if (reportFile) reportFile->commit();
  } catch (const atomic_file::WriteError& e) {
    throw UsageError(e.what());
  }
  if (error) return kExitFailed;
  return interrupted ? kExitInterrupted : kExitOk;
}

}  // namespace cli
