#include "cli/run_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "cli/controls.h"
#include "cli/files_apart.h"
#include "cli/headless_host.h"
#include "cli/interrupt.h"
#include "cli/progress_bar.h"
#include "cli/report.h"
#include "cli/schedule_options.h"
#include "cli/simulate.h"
#include "core/formats/stimulus_file.h"
#include "core/model/engine.h"
#include "core/model/run.h"
#include "core/model/settings.h"
#include "core/model/stimulus.h"
#include "core/raster/cairo_canvas.h"
#include "core/raster/image_canvas.h"
#include "core/report/html_report.h"
#include "core/report/report_plot.h"
#include "core/report/report_text.h"
#include "core/report/run_report.h"
#include "core/text/atomic_file.h"
#include "core/text/numtext.h"
#include "gauges/plugin_gauge.h"

namespace cli {

namespace {

// The trace's name for standard output.
constexpr std::string_view kStandardOutput = "-";

// Refuses outputs that would land in one file or replace an input: two of
// the trace, the graph, the accuracy picture and the report in the same
// file, any of them over the profile, the protocol or the session the run
// reads, or in standard output beside the listing.
void checkOutputsApart(const RunCommandOptions& options) {
  const bool traceToFile = options.tracePath && *options.tracePath != kStandardOutput;
  if (traceToFile && isStandardOutput(*options.tracePath))
    throw UsageError(
        "--trace names standard output, where the listing goes; "
        "--trace=- writes the trace there and the listing to standard error");
  std::vector<NamedFile> inputs;
  if (options.schedule.profilePath) inputs.push_back({"--profile", *options.schedule.profilePath});
  if (options.schedule.protocolPath)
    inputs.push_back({"--protocol", *options.schedule.protocolPath});
  if (options.sessionPath) inputs.push_back({"--session", *options.sessionPath});
  for (const GaugePlugin& plugin : options.gauges.plugins)
    inputs.push_back({"--gauge", plugin.path});
  std::vector<NamedFile> outputs;
  if (traceToFile) outputs.push_back({"--trace", *options.tracePath});
  if (options.graphPath) outputs.push_back({"--graph", *options.graphPath});
  if (options.accuracyPath) outputs.push_back({"--accuracy", *options.accuracyPath});
  if (options.reportPath) outputs.push_back({"--report", *options.reportPath});
  if (options.graphReportPath) outputs.push_back({"--graph-report", *options.graphReportPath});
  if (options.htmlPath) outputs.push_back({"--html", *options.htmlPath});
  checkFilesApart(inputs, outputs, true);
}

// Every name the run command takes, with the text the run used.
std::vector<std::pair<std::string, std::string>> settingTexts(const RunCommandOptions& options,
                                                              HeadlessHost& host) {
  std::vector<std::pair<std::string, std::string>> settings;
  for (const model::settings::Setting& c : model::settings::kSettings) {
    if (c.use != model::settings::Use::RunStart && c.use != model::settings::Use::Hardware &&
        c.use != model::settings::Use::RunLive)
      continue;
    settings.emplace_back(std::string(c.name), c.kind == model::settings::Kind::CheckBox
                                                   ? (host.checked(c.key) ? "1" : "0")
                                                   : host.text(c.key));
  }
  for (const model::settings::Key key : kSelfDischargeBoxes) {
    const std::string_view name = model::settings::row(key).name;
    std::string text(model::settings::row(key).defaultText);
    for (const Override& o : options.overrides)
      if (o.name == name) text = o.text;
    settings.emplace_back(std::string(name), text);
  }
  return settings;
}

// The stimulus line: what the file holds, how it was read, and where the
// temperature comes from when a profile has none.
std::string stimulusLine(const formats::stimulus_file::Loaded& schedule, HeadlessHost& host) {
  std::string line = schedule.description();
  const std::string notes = schedule.readingNotes();
  if (!notes.empty()) line += "; " + notes;
  if (!schedule.hasTemperatureColumn()) {
    const auto text = [&host](model::settings::Key key) {
      return std::string(model::settings::row(key).name) + "=" + host.text(key) + " " +
             std::string(model::settings::row(key).unit);
    };
    line += "; no temperature column: the temperature generator runs, " +
            text(model::settings::Key::inpsTempDC) + ", " +
            text(model::settings::Key::inpsTempMag) + ", " +
            text(model::settings::Key::inpsTempFreq);
  }
  return line;
}

// What the run was, in words, for the pictures' titles and the report.
std::string runTitleOf(const std::optional<formats::stimulus_file::Loaded>& schedule,
                       const std::vector<std::pair<std::string, std::string>>& changed) {
  return report::report_plot::runTitle(
      schedule ? schedule->description() : "built-in load and temperature", changed);
}

// A picture in the format its name asks for (PNG when it names none).
std::string pictureBytes(const std::string& path, ImageSize size,
                         const raster::picture::Drawing& draw) {
  const raster::picture::Format format =
      raster::picture::formatOf(path).value_or(raster::picture::Format::Png);
  return raster::picture::render(format, size.width, size.height, draw);
}

long double settingNumber(HeadlessHost& host, model::settings::Key key) {
  try {
    return text::numtext::textToNumber(host.text(key), ".");
  } catch (const std::exception&) {
    return std::stold(std::string(model::settings::row(key).defaultText));
  }
}

// A figure of a gauge's accuracy by its report name; none where it does
// not exist in the run.
std::optional<long double> figureNamed(const model::accuracy::Figures& f, const std::string& name) {
  if (name == "learned_offset")
    return f.learnedOffset ? std::optional<long double>(*f.learnedOffset) : std::nullopt;
  if (name == "true_offset") return f.trueOffset;
  const auto values = model::accuracy::figureValues(f);
  for (std::size_t i = 0; i < model::accuracy::kFigureCount; ++i)
    if (model::accuracy::kFigureNames[i].name == name)
      return values[i] ? std::optional<long double>(*values[i]) : std::nullopt;
  return std::nullopt;
}

// One line per requirement a gauge fails: every plugin gauge's, or the
// built-in gauge's when the run has no plugin.
std::vector<std::string> failedRequirements(
    const std::vector<Requirement>& requirements,
    const std::vector<std::unique_ptr<gauges::PluginGauge>>& plugins,
    const model::accuracy::Tracker& builtIn) {
  std::vector<std::string> failed;
  if (requirements.empty()) return failed;
  const auto check = [&](const std::string& gauge, const model::accuracy::Figures& f) {
    for (const Requirement& r : requirements) {
      const std::optional<long double> value = figureNamed(f, r.figure);
      if (requirementHolds(r, value)) continue;
      failed.push_back("requirement failed: " + gauge + ": " + requirementFailure(r, value));
    }
  };
  if (plugins.empty()) check("the built-in gauge", builtIn.figures());
  for (const auto& plugin : plugins) {
    const std::string gauge = "gauge '" + plugin->name() + "'";
    if (plugin->end() != gauges::GaugeEnd::Ok)
      failed.push_back("requirement failed: " + gauge + " ended " +
                       std::string(gauges::endName(plugin->end())));
    else
      check(gauge, plugin->tracker().figures());
  }
  return failed;
}

}  // namespace

std::vector<std::unique_ptr<gauges::PluginGauge>> pluginGauges(const RunCommandOptions& options) {
  gauges::PluginOptions pluginOptions;
  pluginOptions.inProcess = options.gauges.inProcess;
  if (options.gauges.timeoutS) pluginOptions.timeoutS = *options.gauges.timeoutS;
  pluginOptions.runnerPath = options.gauges.runnerPath;
  // The trace's columns show each block end's estimate as the row is written.
  pluginOptions.waitAtBlockEnds = options.tracePath.has_value();
  if (options.schedule.capacityAh) {
    try {
      pluginOptions.capacityAh = text::numtext::textToNumber(*options.schedule.capacityAh, ".");
    } catch (const std::exception&) {
      // loadSchedule has refused it already.
    }
  }
  std::vector<std::unique_ptr<gauges::PluginGauge>> plugins;
  for (const GaugePlugin& p : options.gauges.plugins)
    plugins.push_back(std::make_unique<gauges::PluginGauge>(p.path, p.params, pluginOptions));
  return plugins;
}

int runCommand(const RunCommandOptions& options) {
  checkOutputsApart(options);
  const std::optional<formats::stimulus_file::Loaded> schedule = loadSchedule(options.schedule);
  const long double chargeEfficiency = chargeEfficiencyOf(options.schedule);

  ControlTexts controls = runControls(options.overrides);
  const bool traceToStandardOutput = options.tracePath && *options.tracePath == kStandardOutput;
  // With the trace on standard output, the listing goes to standard error.
  std::ostream& listingOut = traceToStandardOutput ? std::cerr : std::cout;

  // The outputs are opened now, so that a path that cannot be written fails
  // before the run rather than after it. Each goes to a temporary file that
  // replaces the old one only once the run has ended; until then the old
  // file stays as it was, whatever happens.
  std::optional<text::atomic_file::AtomicFile> trace;
  std::optional<text::atomic_file::AtomicFile> graphFile;
  std::optional<raster::canvas::ImageCanvas> graph;
  std::optional<text::atomic_file::AtomicFile> accuracyFile;
  std::optional<text::atomic_file::AtomicFile> reportFile;
  std::optional<text::atomic_file::AtomicFile> graphReportFile;
  std::optional<text::atomic_file::AtomicFile> htmlFile;
  try {
    if (options.graphReportPath) graphReportFile.emplace(*options.graphReportPath);
    if (options.htmlPath) htmlFile.emplace(*options.htmlPath);
    if (options.tracePath && !traceToStandardOutput) trace.emplace(*options.tracePath);
    if (options.graphPath) {
      graphFile.emplace(*options.graphPath);
      graph.emplace(options.graphSize.width, options.graphSize.height);
    }
    if (options.accuracyPath) accuracyFile.emplace(*options.accuracyPath);
    if (options.reportPath) reportFile.emplace(*options.reportPath);
  } catch (const text::atomic_file::WriteError& e) {
    throw UsageError(e.what());
  }

  // The tool's one simulation, from the program's start state.
  model::engine::Model model;
  HeadlessHost host(model, std::move(controls));
  if (options.stopAfterBlocks) host.stopAtBlock(*options.stopAfterBlocks);
  if (options.maxDays) {
    const long double limit = *options.maxDays * 86400.0L;
    host.stopAfterBlockWhen([limit, &model] { return model.state.simTime >= limit; });
  }
  const std::vector<std::unique_ptr<gauges::PluginGauge>> plugins = pluginGauges(options);
  if (trace)
    host.traceTo(trace->stream(), options.traceEvery, gauges::traceColumns(plugins, model.state));
  if (traceToStandardOutput)
    host.traceTo(stdout, options.traceEvery, gauges::traceColumns(plugins, model.state));
  model::run::RunOptions runOptions;
  for (const auto& plugin : plugins) runOptions.gauges.push_back(plugin.get());
  if (graph) host.drawGraphOn(&*graph);
  if (accuracyFile || graphReportFile || htmlFile) host.keepRunSeries();
  ProgressBar progress(stderr);
  host.showProgress(&progress);

  // The settings as the run reads them; a completed run writes the
  // learned offset into inpsOfs.
  std::vector<std::pair<std::string, std::string>> settings;
  if (options.reportPath || options.accuracyPath || graphReportFile || htmlFile)
    settings = settingTexts(options, host);

  if (schedule) std::cout << "stimulus: " << stimulusLine(*schedule, host) << '\n';
  std::optional<std::string> error;
  int interrupted = 0;  // the signal that stopped the run
  std::optional<model::run::RunEnd> end;
  {
    const InterruptAsStop interrupt;
    host.stopWithinBlockWhen(&InterruptAsStop::requested);
    const Simulated simulated =
        simulate(model, host, options.overrides, schedule ? &*schedule : nullptr, chargeEfficiency,
                 runOptions.gauges);
    end = simulated.end;
    error = simulated.error;
    // The plugins' held samples, and how their run ended.
    for (const auto& plugin : plugins)
      plugin->runEnded(model.state, host.tracker().end(), host.tracker().errorMessage());
    interrupted = InterruptAsStop::signal();
  }
  progress.clear();
  host.finishTrace();
  // The trace's rows come first, the listing after them, never mixed.
  if (traceToStandardOutput) std::fflush(stdout);

  for (const std::string& line : host.listing()) listingOut << line << '\n';
  listingOut << "inpsOfs: " << host.text(model::settings::Key::inpsOfs) << '\n';
  if (end) listingOut << model::run::runEndText(*end) << '\n';
  if (error) listingOut << "error: " << *error << '\n';
  // A plugin's failure ends that gauge only; it is told beside the listing.
  for (const auto& plugin : plugins)
    if (!plugin->errorMessage().empty()) std::cerr << plugin->errorMessage() << '\n';
  if (interrupted)
    listingOut << "interrupted: " << (interrupted == SIGTERM ? "SIGTERM" : "Ctrl-C")
               << " stopped the run after the block in progress\n";
  // The answer in one line, for a reader at a terminal; a script that reads
  // the listing gets it only when it asks.
  const int listingDescriptor = traceToStandardOutput ? STDERR_FILENO : STDOUT_FILENO;
  if (options.summary || ::isatty(listingDescriptor))
    listingOut << report::report_text::accuracyLine(host.tracker()) << '\n';
  listingOut.flush();

  // The outputs as the run left them, however it ended: every file is
  // complete before any replaces its old version.
  try {
    if (graph) {
      const std::vector<std::uint8_t> png = graph->pngBytes();
      graphFile->write(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
      graphFile->finish();
    }
    const std::string title = runTitleOf(schedule, report::report_plot::changedSettings(settings));
    const report::report_plot::Style style = report::report_plot::styleFor(options.dark);
    const ImageSize size = options.accuracySize;
    const std::vector<PluginGaugeReport> gauges = gauges::pluginReports(plugins);
    const raster::picture::Drawing accuracyDrawing = report::run_report::accuracyDrawing(
        host.tracker(), host.runSeries(), title, size.width, size.height, style,
        report::run_report::gaugeLines(gauges));
    const raster::picture::Drawing graphDrawing = report::run_report::timeGraphDrawing(
        host.tracker(), host.runSeries(), title, size.width, size.height, style,
        report::run_report::gaugeLines(gauges));
    if (accuracyFile) {
      accuracyFile->write(pictureBytes(*options.accuracyPath, size, accuracyDrawing));
      accuracyFile->finish();
    }
    if (graphReportFile) {
      graphReportFile->write(pictureBytes(*options.graphReportPath, size, graphDrawing));
      graphReportFile->finish();
    }
    if (htmlFile) {
      report::html_report::RunReport report;
      report.version = GAUGELAB_VERSION;
      report.date = report::html_report::nowText();
      report.title = title;
      if (schedule) {
        report.stimulus =
            report::html_report::Stimulus{schedule->path(), schedule->contents(),
                                          report::report_text::fileSha256(schedule->path())};
      }
      report.changedSettings = report::report_plot::changedSettings(settings);
      report.gauges = gauges;
      const report::report_text::Converter converter{
          settingNumber(host, model::settings::Key::inpsRsense),
          settingNumber(host, model::settings::Key::adcBits),
          settingNumber(host, model::settings::Key::adcOffset),
          settingNumber(host, model::settings::Key::adcGainPct)};
      report::run_report::addFindings(report, host.tracker(), host.runSeries(), converter,
                                      size.width, size.height, style);
      report.listing = host.listing();
      report.listing.push_back("inpsOfs: " + host.text(model::settings::Key::inpsOfs));
      htmlFile->write(report::html_report::runReportHtml(report));
      htmlFile->finish();
    }
    if (reportFile) {
      ReportInput report;
      report.settings = std::move(settings);
      report.listing = host.listing();
      if (host.tracker().end() == model::run::RunEnd::Empty)
        report.learnedOffsetText = host.text(model::settings::Key::inpsOfs);
      report.tracker = &host.tracker();
      report.gauges = gauges;
      reportFile->write(reportJson(report));
      reportFile->finish();
    }
    if (trace) trace->finish();
    if (trace) trace->commit();
    if (graphFile) graphFile->commit();
    if (accuracyFile) accuracyFile->commit();
    if (reportFile) reportFile->commit();
    if (graphReportFile) graphReportFile->commit();
    if (htmlFile) htmlFile->commit();
  } catch (const text::atomic_file::WriteError& e) {
    throw UsageError(e.what());
  }
  // The gate for a firmware team's CI, once every output is written.
  const std::vector<std::string> failed =
      failedRequirements(options.gauges.requirements, plugins, host.tracker());
  for (const std::string& line : failed) std::cerr << line << '\n';
  if (error) return kExitFailed;
  if (interrupted == SIGTERM) return 128 + SIGTERM;
  if (interrupted) return kExitInterrupted;
  return failed.empty() ? kExitOk : kExitRequirementFailed;
}

}  // namespace cli
