// The Python module gaugelab: the tool's runs, fits and studies for scripts
// and notebooks, with results taken from the very code gaugelab-cli runs (its
// command line's reading of NAME=TEXT, its host, its JSON reports), so that
// a script's figures are the tool's, bit for bit.

#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/args.h"
#include "cli/controls.h"
#include "cli/fit_input.h"
#include "cli/fit_report.h"
#include "cli/headless_host.h"
#include "cli/report.h"
#include "cli/run_command.h"
#include "cli/schedule_options.h"
#include "cli/simulate.h"
#include "cli/study_command.h"
#include "core/fit/fit.h"
#include "core/fit/fit_diagnostics.h"
#include "core/fit/fit_refine.h"
#include "core/fit/fit_texts.h"
#include "core/formats/points_file.h"
#include "core/formats/study.h"
#include "core/model/accuracy.h"
#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/model/run.h"
#include "core/model/settings.h"
#include "core/model/stimulus.h"
#include "core/replay/trace.h"
#include "core/report/report_plot.h"
#include "core/text/atomic_file.h"
#include "core/text/numtext.h"

namespace py = pybind11;

namespace {

using Json = nlohmann::ordered_json;

// ---- Texts from Python values ------------------------------------------------

// A number as the shortest text that reads back to the same double, so that
// {'inpsTempDC': 0.1} is exactly inpsTempDC=0.1; an integer in full; a bool
// as a check box's 1 or 0; a text as it is.
std::string settingText(const py::handle& value, const std::string& name) {
  if (py::isinstance<py::bool_>(value)) return value.cast<bool>() ? "1" : "0";
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (py::isinstance<py::int_>(value)) return py::str(value).cast<std::string>();
  if (py::isinstance<py::float_>(value) || py::hasattr(value, "__float__")) {
    const double number = value.cast<double>();
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, number);
    if (ec != std::errc()) throw py::value_error(name + ": the number cannot be written");
    return std::string(text, end);
  }
  throw py::type_error(name + ": a setting takes a text or a number, not " +
                       py::str(py::type::handle_of(value)).cast<std::string>());
}

// A JSON document as Python values: objects as dicts (in their order),
// arrays as lists, numbers as int or float, null as None.
py::object toPython(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return py::none();
    case Json::value_t::boolean:
      return py::bool_(j.get<bool>());
    case Json::value_t::number_integer:
      return py::int_(j.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return py::int_(j.get<std::uint64_t>());
    case Json::value_t::number_float:
      return py::float_(j.get<double>());
    case Json::value_t::string:
      return py::str(j.get<std::string>());
    case Json::value_t::array: {
      py::list list;
      for (const Json& item : j) list.append(toPython(item));
      return list;
    }
    case Json::value_t::object: {
      py::dict dict;
      for (const auto& [key, item] : j.items()) dict[py::str(key)] = toPython(item);
      return dict;
    }
    default:
      return py::none();
  }
}

// ---- A temporary folder for what the tool reads and writes as files ------

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gaugelab-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void writeFile(const std::string& path, std::string_view bytes) {
  text::atomic_file::AtomicFile file(path);
  file.write(bytes);
  file.commit();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- The trace, as columns that NumPy arrays view ------------------------

// The trace's columns in the order the issue's names list them, with the
// CSV column each comes from.
constexpr std::array<const char*, 8> kTraceColumns = {
    "time_s",    "temperature_C", "current_CA",    "stored_CAs",
    "gauge_CAs", "true_soc_pct",  "gauge_soc_pct", "error_pct"};

struct TraceColumns {
  std::array<std::vector<double>, kTraceColumns.size()> columns;
};

// The rows the tool's trace writer wrote, read back from its number texts:
// the values are those of `gaugelab-cli run --trace`.
void readTrace(std::string_view csv, TraceColumns& out) {
  std::size_t at = csv.find('\n');
  if (at == std::string_view::npos) return;
  // Which CSV column fills each of ours.
  std::vector<std::string_view> header;
  for (std::size_t from = 0; from <= at;) {
    const std::size_t end = std::min(csv.find(',', from), at);
    header.push_back(csv.substr(from, end - from));
    from = end + 1;
  }
  std::vector<int> target(header.size(), -1);
  for (std::size_t i = 0; i < header.size(); ++i)
    for (std::size_t c = 0; c < kTraceColumns.size(); ++c)
      if (header[i] == kTraceColumns[c]) target[i] = static_cast<int>(c);
  const std::size_t rows = static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')) - 1;
  for (auto& column : out.columns) column.reserve(rows);
  ++at;
  while (at < csv.size()) {
    std::size_t lineEnd = csv.find('\n', at);
    if (lineEnd == std::string_view::npos) lineEnd = csv.size();
    std::size_t field = 0;
    for (std::size_t from = at; from <= lineEnd && field < target.size(); ++field) {
      const std::size_t end = std::min(csv.find(',', from), lineEnd);
      if (target[field] >= 0) {
        double value = std::numeric_limits<double>::quiet_NaN();
        std::from_chars(csv.data() + from, csv.data() + end, value);
        out.columns[static_cast<std::size_t>(target[field])].push_back(value);
      }
      from = end + 1;
    }
    at = lineEnd + 1;
  }
}

// ---- One simulation --------------------------------------------------------

// A text as a file the readers can open by name: an anonymous file in
// memory, gone with this object.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view text) : fd_(::memfd_create("protocol", MFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot hold the protocol's text");
    for (std::size_t written = 0; written < text.size();) {
      const ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
      if (n <= 0) {
        ::close(fd_);
        throw std::runtime_error("cannot hold the protocol's text");
      }
      written += static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

// What a solve gives back, before it becomes Python objects.
struct Outcome {
  std::string end;
  std::string message;
  std::vector<std::string> listing;
  std::optional<std::string> learnedOffsetText;
  Json report;  // the run's JSON report, as gaugelab-cli run --report writes it
  std::optional<TraceColumns> trace;
};

struct Result {
  std::string end;
  std::string message;
  py::list listing;
  py::object learnedOffset;
  py::dict metrics;
  py::list warnings;
  py::dict trace;
  py::list gauges;  // the JSON report's "gauges": one dict per plugin
};

// The child process plugins run in: $GAUGELAB_GAUGE_RUNNER, else the one
// of the build tree (build/python beside build/bin) or of the install tree
// (PREFIX/lib/python3.X/dist-packages below PREFIX/bin) this module belongs
// to, else the configured install's.
std::string gaugeRunner() {
  if (const char* given = std::getenv("GAUGELAB_GAUGE_RUNNER"); given && *given) return given;
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&gaugeRunner), &info) != 0 && info.dli_fname) {
    std::filesystem::path folder = std::filesystem::path(info.dli_fname).parent_path();
    for (int up = 0; up < 3 && folder.has_parent_path(); ++up) {
      folder = folder.parent_path();
      const std::filesystem::path runner = folder / "bin" / "gaugelab-gauge-runner";
      std::error_code ec;
      if (std::filesystem::is_regular_file(runner, ec)) return runner.string();
    }
  }
  return GAUGELAB_INSTALLED_RUNNER;
}

class Simulation {
 public:
  Simulation(const py::object& settings, const py::object& profile, const py::object& protocol,
             const py::object& gauges, const py::object& capacityAh,
             const py::object& chargePositive, bool repeat, const py::object& chargeEfficiencyPct) {
    // The command line `gaugelab-cli run` would be given, read by the tool's
    // own parser: names, check-box values and converters are refused in its
    // words.
    std::vector<std::string> args{"gaugelab-cli", "run"};
    // The protocol's text, where given, until it is read: the reader holds
    // a protocol whole once read.
    std::optional<MemoryFile> protocolText;
    if (!settings.is_none()) {
      for (const auto& [key, value] : settings.cast<py::dict>()) {
        const std::string name = py::str(key).cast<std::string>();
        if (name.empty() || name.front() == '-' || name.find('=') != std::string::npos)
          throw py::value_error("unknown name '" + name + "' for run");
        args.push_back(name + "=" + settingText(value, name));
      }
    }
    if (!profile.is_none()) args.push_back("--profile=" + pathText(profile));
    if (!protocol.is_none()) {
      const std::string text = py::str(protocol).cast<std::string>();
      std::error_code ec;
      if (py::isinstance<py::str>(protocol) && !std::filesystem::exists(text, ec)) {
        protocolText.emplace(text);
        args.push_back("--protocol=" + protocolText->path());
      } else
        args.push_back("--protocol=" + pathText(protocol));
    }
    if (!chargePositive.is_none())
      args.push_back(chargePositive.cast<bool>() ? "--charge-positive" : "--discharge-positive");
    if (repeat) args.push_back("--repeat");
    // Gauge plugins: a path, or a (path, params) pair, each as --gauge and
    // its --gauge-param.
    if (!gauges.is_none()) {
      for (const py::handle gauge : gauges.cast<py::list>()) {
        if (py::isinstance<py::tuple>(gauge) || py::isinstance<py::list>(gauge)) {
          const py::sequence pair = gauge.cast<py::sequence>();
          if (pair.size() != 2)
            throw py::value_error("gauges: each is a path or a (path, params) pair");
          args.push_back("--gauge=" + pathText(pair[0]));
          args.push_back("--gauge-param=" + py::str(pair[1]).cast<std::string>());
        } else {
          args.push_back("--gauge=" + pathText(py::reinterpret_borrow<py::object>(gauge)));
        }
      }
    }
    if (!capacityAh.is_none())
      args.push_back("capacity_Ah=" + settingText(capacityAh, "capacity_Ah"));
    if (!chargeEfficiencyPct.is_none())
      args.push_back("chargeEfficiencyPct=" +
                     settingText(chargeEfficiencyPct, "chargeEfficiencyPct"));
    try {
      options_ = cli::parseCommandLine(args).run;
      options_.gauges.runnerPath = gaugeRunner();
      schedule_ = cli::loadSchedule(options_.schedule);
      chargeEfficiency_ = cli::chargeEfficiencyOf(options_.schedule);
      controls_ = cli::runControls(options_.overrides);
    } catch (const cli::UsageError& e) {
      throw py::value_error(e.what());
    }
  }
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  // Stops the runs under way at the end of their current block, as Stop
  // does; with none under way, the next run stops at its first block.
  void stop() { stopAsked_ = true; }

  Outcome run(std::optional<double> traceEvery, std::optional<std::int64_t> stopAfterBlocks,
              std::optional<double> maxDays) {
    ++running_;
    struct Done {
      Simulation& sim;
      ~Done() {
        if (--sim.running_ == 0) sim.stopAsked_ = false;
      }
    } done{*this};

    Outcome outcome;
    // Each solve is a simulation of its own, from the program's start state,
    // as each `gaugelab-cli run` is.
    model::engine::Model model;
    cli::HeadlessHost host(model, controls_);
    if (stopAfterBlocks) host.stopAtBlock(*stopAfterBlocks);
    if (maxDays) {
      const long double limit = static_cast<long double>(*maxDays) * 86400.0L;
      host.stopAfterBlockWhen([limit, &model] { return model.state.simTime >= limit; });
    }
    host.stopWithinBlockWhen([this] { return stopAsked_.load(); });
    char* traceBytes = nullptr;
    std::size_t traceSize = 0;
    std::FILE* traceFile = nullptr;
    if (traceEvery) {
      traceFile = ::open_memstream(&traceBytes, &traceSize);
      if (!traceFile) throw std::runtime_error("cannot keep the trace in memory");
      host.traceTo(traceFile, static_cast<long double>(*traceEvery));
    }

    const std::vector<std::unique_ptr<gauges::PluginGauge>> plugins = cli::pluginGauges(options_);
    std::vector<model::run::Gauge*> attached;
    for (const auto& plugin : plugins) attached.push_back(plugin.get());
    const cli::Simulated simulated =
        cli::simulate(model, host, options_.overrides, schedule_ ? &*schedule_ : nullptr,
                      chargeEfficiency_, attached);
    for (const auto& plugin : plugins)
      plugin->runEnded(model.state, host.tracker().end(), host.tracker().errorMessage());
    const std::optional<std::string>& error = simulated.error;
    host.finishTrace();

    outcome.end = std::string(model::accuracy::endName(host.tracker().end()));
    if (error) outcome.message = *error;
    outcome.listing = host.listing();
    cli::ReportInput report;
    report.listing = host.listing();
    if (host.tracker().end() == model::run::RunEnd::Empty)
      report.learnedOffsetText = host.text(model::settings::Key::inpsOfs);
    outcome.learnedOffsetText = report.learnedOffsetText;
    report.tracker = &host.tracker();
    report.gauges = gauges::pluginReports(plugins);
    outcome.report = Json::parse(cli::reportJson(report));
    if (traceFile) {
      std::fclose(traceFile);
      outcome.trace.emplace();
      readTrace(std::string_view(traceBytes, traceSize), *outcome.trace);
      std::free(traceBytes);
    }
    return outcome;
  }

 private:
  static std::string pathText(const py::object& path) {
    return py::module_::import("os").attr("fspath")(path).cast<std::string>();
  }

  cli::RunCommandOptions options_;
  std::optional<formats::stimulus_file::Loaded> schedule_;
  long double chargeEfficiency_ = 1;
  cli::ControlTexts controls_;
  std::atomic<bool> stopAsked_{false};
  std::atomic<int> running_{0};
};

// The trace's columns as float64 arrays over the kept buffers: views, no
// copies; the buffers live as long as any array does.
py::dict traceArrays(TraceColumns&& trace) {
  auto* kept = new TraceColumns(std::move(trace));
  const py::capsule owner(kept, [](void* p) { delete static_cast<TraceColumns*>(p); });
  py::dict arrays;
  for (std::size_t c = 0; c < kTraceColumns.size(); ++c) {
    std::vector<double>& column = kept->columns[c];
    arrays[kTraceColumns[c]] =
        py::array_t<double>({static_cast<py::ssize_t>(column.size())},
                            {static_cast<py::ssize_t>(sizeof(double))}, column.data(), owner);
  }
  return arrays;
}

Result solve(Simulation& sim, std::optional<double> traceEvery,
             std::optional<std::int64_t> stopAfterBlocks, std::optional<double> maxDays) {
  if (traceEvery && !(*traceEvery >= 0))
    throw py::value_error("trace_every takes a number of seconds, 0 or more");
  if (stopAfterBlocks && *stopAfterBlocks < 1)
    throw py::value_error("stop_after_blocks takes a block number from 1 on");
  if (maxDays && !(*maxDays > 0 && std::isfinite(*maxDays)))
    throw py::value_error("max_days takes a number of days above 0");
  Outcome outcome;
  {
    const py::gil_scoped_release unlocked;
    outcome = sim.run(traceEvery, stopAfterBlocks, maxDays);
  }
  Result result;
  result.end = outcome.end;
  result.message = outcome.message;
  for (const std::string& line : outcome.listing) result.listing.append(py::str(line));
  result.learnedOffset = py::none();
  if (outcome.learnedOffsetText)
    result.learnedOffset = py::float_(
        static_cast<double>(text::numtext::textToNumber(*outcome.learnedOffsetText, ".")));
  result.metrics = toPython(outcome.report["accuracy"]);
  result.warnings = toPython(outcome.report["warnings"]);
  if (outcome.report.contains("gauges")) result.gauges = toPython(outcome.report["gauges"]);
  if (outcome.trace) result.trace = traceArrays(std::move(*outcome.trace));
  return result;
}

py::object toPandas(const Result& r) {
  py::module_ pandas;
  try {
    pandas = py::module_::import("pandas");
  } catch (const py::error_already_set&) {
    throw py::import_error("to_pandas() needs pandas, which is not installed");
  }
  return pandas.attr("DataFrame")(r.trace);
}

// ---- The settings table ------------------------------------------------------

py::list settingsTable() {
  py::list rows;
  for (const model::settings::Setting& s : model::settings::kSettings) {
    py::dict row;
    row["name"] = std::string(s.name);
    row["default"] = std::string(s.defaultText);
    row["unit"] = std::string(s.unit);
    row["caption"] = report::report_plot::settingCaption(s.key);
    row["meaning"] = std::string(s.meaning);
    rows.append(row);
  }
  return rows;
}

// ---- The fit -------------------------------------------------------------------

// `gaugelab-cli fit POINTS --report` on points given as rows of temperature
// (°C), days and percent; the report's document with the outcome's
// parameters beside it.
py::dict fitPoints(const py::object& points, const py::object& settings, bool refine) {
  std::vector<cli::Override> overrides;
  if (!settings.is_none()) {
    for (const auto& [key, value] : settings.cast<py::dict>()) {
      cli::Override o{py::str(key).cast<std::string>(), settingText(value, "")};
      try {
        cli::checkOverride(o, "fit");
        cli::checkConverts(o.name, o.text);
      } catch (const cli::UsageError& e) {
        throw py::value_error(e.what());
      }
      overrides.push_back(o);
    }
  }
  formats::points_file::Points grid;
  for (auto& row : grid.texts) row = {"0", "0", "100"};
  for (const py::handle& row : points) {
    const py::sequence cells = py::reinterpret_borrow<py::sequence>(row);
    if (cells.size() != 3)
      throw py::value_error("a point is three numbers: temperature °C, days, percent");
    if (grid.count == model::engine::kFitPoints)
      throw py::value_error("more than " + std::to_string(model::engine::kFitPoints) + " points");
    for (std::size_t i = 0; i < 3; ++i)
      grid.texts[static_cast<std::size_t>(grid.count)][i] = settingText(cells[i], "a point");
    ++grid.count;
  }
  Json report;
  model::engine::Model model;
  model::engine::State& s = model.state;
  fit::FitInput input;
  try {
    input = cli::fitInputOf(overrides, grid, false, s);
  } catch (const cli::FitInputError& e) {
    throw py::value_error(e.what());
  }
  fit::FitOutcome outcome;
  {
    const py::gil_scoped_release unlocked;
    outcome = fit::searchFit(input);
    fit::applyFit(outcome, s);
    const fit::FitDiagnostics diagnostics = fit::diagnoseFit(input, outcome);
    std::optional<fit::Refinement> refinement;
    if (refine && diagnostics.at) refinement = fit::refineFit(diagnostics.at->params, input.points);
    // Through the text the tool writes, so that every number is the file's.
    report = Json::parse(cli::fitReport(input, outcome, diagnostics, refinement).dump(2));
  }
  py::dict result = toPython(report);
  const bool passed = outcome.result == fit::FitResult::Passed;
  result["success"] = passed;
  // The parameters the fit leaves in the boxes, as their texts read back.
  const auto parameter = [passed](long double value) -> py::object {
    if (!passed) return py::none();
    return py::float_(
        static_cast<double>(text::numtext::textToNumber(text::numtext::numberText(value), ".")));
  };
  result["K"] = parameter(s.sdKb);
  result["k"] = parameter(s.sdk);
  result["ofs"] = parameter(s.sdOfs);
  return result;
}

// ---- The study ---------------------------------------------------------------

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\n\r#") == std::string::npos && !text.empty() && text.front() != ' ' &&
      text.back() != ' ')
    return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// `gaugelab-cli study` on the scenarios, each a dict of the study file's
// columns; the results table's rows as dicts, as the tool's --json gives
// them.
py::list studyOf(const py::object& scenarios, const py::object& jobs) {
  std::vector<std::string> columns;
  std::vector<std::map<std::string, std::string>> rows;
  for (const py::handle& item : scenarios) {
    std::map<std::string, std::string> row;
    for (const auto& [key, value] : item.cast<py::dict>()) {
      const std::string name = py::str(key).cast<std::string>();
      if (std::find(columns.begin(), columns.end(), name) == columns.end()) columns.push_back(name);
      std::string text = value.is_none() ? std::string() : settingText(value, name);
      // A file's path is the caller's, relative to the current folder.
      if ((name == "profile" || name == "protocol") && !text.empty())
        text = std::filesystem::absolute(text).string();
      row[name] = text;
    }
    rows.push_back(std::move(row));
  }
  if (rows.empty()) return py::list();
  std::string table;
  if (columns.empty()) throw py::value_error("a scenario names no setting");
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) table += ',';
    table += csvField(columns[i]);
  }
  table += '\n';
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const auto it = row.find(columns[i]);
      if (i) table += ',';
      if (it != row.end()) table += csvField(it->second);
    }
    table += '\n';
  }
  const TempFolder folder;
  const std::string studyPath = folder.file("study.csv");
  writeFile(studyPath, table);
  std::vector<std::string> args{"gaugelab-cli", "study", studyPath,
                                "--out=" + folder.file("RESULTS.csv"),
                                "--json=" + folder.file("results.json")};
  if (!jobs.is_none()) args.push_back("--jobs=" + std::to_string(jobs.cast<long>()));
  {
    const py::gil_scoped_release unlocked;
    try {
      cli::studyCommand(args);
    } catch (const cli::UsageError& e) {
      const py::gil_scoped_acquire locked;
      throw py::value_error(e.what());
    }
  }
  const Json doc = Json::parse(readFile(folder.file("results.json")));
  return toPython(doc["rows"]);
}

}  // namespace

PYBIND11_MODULE(gaugelab, m) {
  m.doc() =
      "The gaugelab cell and gas-gauge model: runs, fits and studies as gaugelab-cli does them.";
  m.attr("__version__") = GAUGELAB_VERSION;
  m.def("settings", &settingsTable,
        "The settings a run reads: dicts of name, default, unit, caption and meaning.");

  py::class_<Result>(m, "Result", "How a run ended, its listing, its accuracy and its trace.")
      .def_readonly("end", &Result::end)
      .def_readonly("message", &Result::message)
      .def_readonly("listing", &Result::listing)
      .def_readonly("learned_offset", &Result::learnedOffset)
      .def_readonly("metrics", &Result::metrics)
      .def_readonly("warnings", &Result::warnings)
      .def_readonly("trace", &Result::trace)
      .def_readonly("gauges", &Result::gauges)
      .def("to_pandas", &toPandas, "The trace as a pandas DataFrame.")
      .def("__repr__", [](const Result& r) { return "<gaugelab.Result end='" + r.end + "'>"; });

  py::class_<Simulation>(m, "Simulation", "One run's settings and stimulus, ready to solve.")
      .def(py::init<const py::object&, const py::object&, const py::object&, const py::object&,
                    const py::object&, const py::object&, bool, const py::object&>(),
           py::arg("settings") = py::none(), py::arg("profile") = py::none(),
           py::arg("protocol") = py::none(), py::arg("gauges") = py::none(),
           py::arg("capacity_Ah") = py::none(), py::arg("charge_positive") = py::none(),
           py::arg("repeat") = false, py::arg("charge_efficiency_pct") = py::none())
      .def("solve", &solve, py::arg("trace_every") = py::none(),
           py::arg("stop_after_blocks") = py::none(), py::arg("max_days") = py::none(),
           "Runs the simulation from the program's start state; the GIL is released meanwhile.")
      .def("stop", &Simulation::stop,
           "Stops the run under way after its current block, as Stop does (or the next run, if "
           "none is under way).");

  m.def("fit", &fitPoints, py::arg("points"), py::arg("settings") = py::none(),
        py::arg("refine") = false,
        "Fits the self-discharge law to points (temperature °C, days, percent), as "
        "gaugelab-cli fit --report does.");
  m.def("study", &studyOf, py::arg("scenarios"), py::arg("jobs") = py::none(),
        "Runs the scenarios as gaugelab-cli study does and returns its results' rows.");
}
