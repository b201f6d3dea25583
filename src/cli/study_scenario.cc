#include "cli/study_scenario.h"

#include <sys/stat.h>

#include <limits>
#include <memory>
#include <utility>

#include "cli/controls.h"
#include "cli/headless_host.h"
#include "cli/schedule_options.h"
#include "core/formats/study.h"
#include "core/model/accuracy.h"
#include "core/model/engine.h"
#include "core/model/run.h"
#include "core/model/stimulus.h"
#include "core/text/numtext.h"
#include "gauges/plugin_gauge.h"

namespace cli {

namespace {

bool isScheduleColumn(std::string_view name) {
  for (const std::string_view c :
       {kProfileColumn, kProtocolColumn, kChargePositiveColumn, kRepeatColumn, kCapacityColumn,
        kEfficiencyColumn, kMaxDaysColumn})
    if (name == c) return true;
  return false;
}

// The tracker's figures and warnings as the results table's cells.
void takeAccuracy(const model::accuracy::Tracker& tracker, Outcome& outcome) {
  for (const std::optional<double>& value : model::accuracy::figureValues(tracker.figures()))
    outcome.figures.push_back(formats::study::figureText(value));
  for (const model::accuracy::Warning& w : tracker.warnings()) {
    if (!outcome.warnings.empty()) outcome.warnings += formats::study::kWarningSeparator;
    outcome.warnings += model::accuracy::kindName(w.kind);
  }
}

// The tool's host, except that a block's listing is kept as the model's
// state and written out only once, after the run: the same lines, without
// formatting fourteen numbers at every one of a long run's blocks.
class ScenarioHost : public HeadlessHost {
 public:
  using HeadlessHost::HeadlessHost;
  void showStatus() override {
    shown_ = model().state;
    anyShown_ = true;
    // Stop at the end of the block that reaches the bound, as run
    // --max-days does.
    if (simTimeLimit_ && model().state.simTime >= *simTimeLimit_)
      model::run::btnSimStopClick(model());
  }
  // A bound on the simulated time, s.
  void stopAtSimTime(long double seconds) { simTimeLimit_ = seconds; }
  std::vector<std::string> finalListing() const {
    return anyShown_ ? model::engine::statusLines(shown_, ".") : listing();
  }

 private:
  model::engine::State shown_;
  bool anyShown_ = false;
  std::optional<long double> simTimeLimit_;
};

// The scenario's stimulus options, checked together as `run` checks its
// options; the first problem's text, or none.
std::optional<std::string> scheduleProblem(const ScheduleChoice& c) {
  if (c.profilePath && c.protocolPath) return "profile and protocol exclude each other";
  const bool schedule = c.profilePath || c.protocolPath;
  if (c.repeat && !schedule) return "repeat needs a profile or a protocol";
  if (c.chargePositive && !c.profilePath) return "charge-positive needs a profile";
  if (c.capacityAh && !schedule) return "capacity_Ah needs a profile or a protocol";
  if (c.chargeEfficiencyPct && !schedule)
    return "chargeEfficiencyPct needs a profile or a protocol";
  return std::nullopt;
}

std::string_view endCell(model::run::RunEnd end) {
  switch (end) {
    case model::run::RunEnd::Empty:
      return formats::study::kEndEmpty;
    case model::run::RunEnd::ScheduleEnded:
      return formats::study::kEndScheduleEnded;
    default:
      return model::accuracy::endName(end);
  }
}

// The plugin's path as the loader takes it: a bare file name would be
// looked for in the system's library folders, not in the current folder.
std::string loadablePath(const std::string& path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

// The plugin gauge's figures and how it ended, in place of the built-in
// gauge's: the row is the plugin's.
void takePlugin(const gauges::PluginGauge& plugin, Outcome& outcome) {
  outcome.figures.clear();
  outcome.warnings.clear();
  takeAccuracy(plugin.tracker(), outcome);
  outcome.gaugeName = plugin.name();
  outcome.gaugeVersion = plugin.version();
  outcome.gaugeEnd = gauges::endName(plugin.end());
  outcome.gaugeMessage = plugin.errorMessage();
}

}  // namespace

bool isRunSetting(std::string_view name) {
  return findRunControl(name) != nullptr || isSelfDischargeBox(name) || isScheduleColumn(name) ||
         name == kGaugeColumn || name == kGaugeParamColumn;
}

std::string defaultText(std::string_view name) {
  if (findRunControl(name) != nullptr || isPlotBox(name))
    return std::string(model::settings::row(*model::settings::find(name)).defaultText);
  if (name == kChargePositiveColumn || name == kRepeatColumn) return "0";
  return {};
}

std::optional<long double> daysOf(std::string_view text) {
  long double days = 0;
  try {
    days = text::numtext::textToNumber(text, ".");
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!(days > 0) || days > std::numeric_limits<double>::max()) return std::nullopt;
  return days;
}

Outcome runScenario(const std::vector<Override>& overrides,
                    const ScenarioGaugeOptions& gaugeOptions) {
  Outcome outcome;
  const auto fail = [&outcome](std::string message) {
    outcome.end = formats::study::kEndError;
    outcome.message = std::move(message);
    return outcome;
  };
  ScheduleChoice choice;
  std::optional<long double> maxDays;
  std::optional<std::string> gaugePath, gaugeParam;
  std::vector<Override> settingsGiven;
  for (const Override& o : overrides) {
    const model::settings::Setting* c = findRunControl(o.name);
    const bool flag = o.name == kChargePositiveColumn || o.name == kRepeatColumn;
    if (((c && c->kind == model::settings::Kind::CheckBox) || flag) && o.text != "0" &&
        o.text != "1")
      return fail((flag ? "" : "check box ") + o.name + " takes 0 or 1, not '" + o.text + "'");
    if (o.name == kProfileColumn)
      choice.profilePath = o.text;
    else if (o.name == kProtocolColumn)
      choice.protocolPath = o.text;
    else if (o.name == kChargePositiveColumn)
      choice.chargePositive = o.text == "1";
    else if (o.name == kRepeatColumn)
      choice.repeat = o.text == "1";
    else if (o.name == kCapacityColumn)
      choice.capacityAh = o.text;
    else if (o.name == kEfficiencyColumn)
      choice.chargeEfficiencyPct = o.text;
    else if (o.name == kGaugeColumn)
      gaugePath = o.text;
    else if (o.name == kGaugeParamColumn)
      gaugeParam = o.text;
    else if (o.name == kMaxDaysColumn) {
      maxDays = daysOf(o.text);
      if (!maxDays) return fail("max_days takes a number of days above 0, not '" + o.text + "'");
    } else
      settingsGiven.push_back(o);
  }
  if (const std::optional<std::string> problem = scheduleProblem(choice)) return fail(*problem);
  if (gaugeParam && !gaugePath) return fail("gauge_param needs a gauge");
  // Each scenario reads its file again, which a pipe or a device cannot
  // give twice (or ever ends, as /dev/zero).
  for (const auto& [path, what] :
       {std::pair{&choice.profilePath, "profile"}, std::pair{&choice.protocolPath, "protocol"}}) {
    struct stat st {};
    if (*path && ::stat((*path)->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return fail(**path + ": the " + what + " must be a regular file");
  }
  std::optional<formats::stimulus_file::Loaded> schedule;
  long double chargeEfficiency = 1;
  try {
    schedule = loadSchedule(choice);
    chargeEfficiency = chargeEfficiencyOf(choice);
  } catch (const UsageError& e) {
    return fail(e.what());
  }

  ControlTexts controls = runDefaults();
  for (const Override& o : settingsGiven) {
    if (controls.texts.count(o.name)) controls.texts[o.name] = o.text;
    if (controls.checks.count(o.name)) controls.checks[o.name] = o.text == "1";
  }
  // A text that is no number fails the scenario before its run, as the lone
  // run refuses it before it starts: no listing, no figures.
  try {
    checkNumbersConvert(controls, settingsGiven);
  } catch (const UsageError& e) {
    return fail(e.what());
  }
  // Every scenario is a simulation of its own, from the program's start
  // state.
  model::engine::Model model;
  ScenarioHost host(model, std::move(controls));
  if (maxDays) host.stopAtSimTime(*maxDays * 86400.0L);
  // The scenario's plugin, set up as run --gauge sets it up.
  std::unique_ptr<gauges::PluginGauge> plugin;
  if (gaugePath) {
    gauges::PluginOptions pluginOptions;
    pluginOptions.inProcess = gaugeOptions.inProcess;
    if (gaugeOptions.timeoutS) pluginOptions.timeoutS = *gaugeOptions.timeoutS;
    if (choice.capacityAh) {
      try {
        pluginOptions.capacityAh = text::numtext::textToNumber(*choice.capacityAh, ".");
      } catch (const std::exception&) {
        // loadSchedule has refused it already.
      }
    }
    plugin = std::make_unique<gauges::PluginGauge>(loadablePath(*gaugePath),
                                                   gaugeParam.value_or(""), pluginOptions);
  }
  outcome.end = formats::study::kEndEmpty;
  try {
    storeSelfDischargeBoxes(model.state, settingsGiven);
    if (plugin) {
      // A separate path, so that a scenario without a plugin runs exactly
      // as it always has.
      model::run::RunOptions options;
      options.gauges = {plugin.get()};
      std::optional<model::stimulus::BuiltInGenerators> generators;
      std::unique_ptr<model::stimulus::Stimulus> stimulus;
      if (schedule) {
        generators.emplace(model.state);
        stimulus = schedule->makeStimulus(*generators, model.state);
        options.stimulus = stimulus.get();
        options.chargeEfficiency = chargeEfficiency;
      }
      outcome.end = endCell(model::run::btnSimulClick(model, host, options));
    } else if (schedule) {
      model::stimulus::BuiltInGenerators generators(model.state);
      const std::unique_ptr<model::stimulus::Stimulus> stimulus =
          schedule->makeStimulus(generators, model.state);
      outcome.end = endCell(model::run::btnSimulClick(
          model, host, {model::stimulus::Evaluation::Fast, stimulus.get(), chargeEfficiency}));
    } else {
      outcome.end = endCell(model::run::btnSimulClick(model, host));
    }
  } catch (const std::exception& e) {
    outcome.end = formats::study::kEndError;
    outcome.message = e.what();
  }
  if (outcome.end != formats::study::kEndError && !host.messages().empty()) {
    outcome.end = formats::study::kEndInternalError;
    outcome.message = host.messages().back();
  }
  outcome.listing = host.finalListing();
  outcome.learnedOffset = host.text(model::settings::Key::inpsOfs);
  takeAccuracy(host.tracker(), outcome);
  if (plugin) {
    plugin->runEnded(model.state, host.tracker().end(), host.tracker().errorMessage());
    takePlugin(*plugin, outcome);
  }
  return outcome;
}

std::string encodeOutcome(const Outcome& o) {
  std::string bytes;
  const auto put = [&bytes](const std::string& s) { bytes += std::to_string(s.size()) + ":" + s; };
  put(o.end);
  put(o.message);
  put(o.learnedOffset);
  put(std::to_string(o.listing.size()));
  for (const std::string& line : o.listing) put(line);
  put(std::to_string(o.figures.size()));
  for (const std::string& figure : o.figures) put(figure);
  put(o.warnings);
  put(o.gaugeName);
  put(o.gaugeVersion);
  put(o.gaugeEnd);
  put(o.gaugeMessage);
  return bytes;
}

std::optional<Outcome> decodeOutcome(std::string_view bytes) {
  const auto get = [&bytes](std::string& s) {
    const std::size_t colon = bytes.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 9) return false;
    std::size_t n = 0;
    for (const char c : bytes.substr(0, colon)) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (bytes.size() - colon - 1 < n) return false;
    s.assign(bytes.substr(colon + 1, n));
    bytes.remove_prefix(colon + 1 + n);
    return true;
  };
  Outcome o;
  std::string count;
  if (!get(o.end) || !get(o.message) || !get(o.learnedOffset) || !get(count)) return {};
  if (count.empty() || count.size() > 3) return {};
  o.listing.resize(std::stoul(count));
  for (std::string& line : o.listing)
    if (!get(line)) return {};
  if (!get(count) || count.empty() || count.size() > 3) return {};
  o.figures.resize(std::stoul(count));
  for (std::string& figure : o.figures)
    if (!get(figure)) return {};
  if (!get(o.warnings) || !get(o.gaugeName) || !get(o.gaugeVersion) || !get(o.gaugeEnd) ||
      !get(o.gaugeMessage) || !bytes.empty())
    return {};
  return o;
}

}  // namespace cli
