// One scenario of a study: a `gaugelab-cli run` with the scenario's
// settings, on a model of its own from the program's start state, so that
// its outcome is what a lone run gives, whatever ran before it. The stimulus
// options of run are columns of a study as well (profile, protocol, ...).
// A scenario that cannot run (a refused file, a text that is no number)
// fails alone: its outcome says why. The outcome crosses from a worker
// process to the study as bytes; encodeOutcome and decodeOutcome are that
// form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"

namespace cli {

// The stimulus options, as a study's columns: the names `run` takes them by.
constexpr std::string_view kProfileColumn = "profile";
constexpr std::string_view kProtocolColumn = "protocol";
constexpr std::string_view kChargePositiveColumn = "charge-positive";
constexpr std::string_view kRepeatColumn = "repeat";
constexpr std::string_view kCapacityColumn = "capacity_Ah";
constexpr std::string_view kEfficiencyColumn = "chargeEfficiencyPct";
// A bound on a scenario's simulated time, as run's --max-days takes it.
constexpr std::string_view kMaxDaysColumn = "max_days";
// A gauge plugin beside the built-in gauge, as run's --gauge takes it, and
// its parameter text (--gauge-param). One gauge a scenario: several gauges
// are several scenarios (--vary gauge=a.so,b.so), each a row of its own.
constexpr std::string_view kGaugeColumn = "gauge";
constexpr std::string_view kGaugeParamColumn = "gauge_param";

// How a scenario's gauge plugin runs, as run's --gauge-in-process and
// --gauge-timeout say.
struct ScenarioGaugeOptions {
  bool inProcess = false;
  std::optional<long double> timeoutS;  // s without progress
};

// The names a scenario may set: those `run` takes.
bool isRunSetting(std::string_view name);

// The text a setting has when a scenario leaves it empty.
std::string defaultText(std::string_view name);

// A number of days above 0, as run's --max-days takes it; none otherwise.
std::optional<long double> daysOf(std::string_view text);

// What a scenario's run gave, as the results table's cells take it.
struct Outcome {
  std::string end;
  std::string message;
  std::vector<std::string> listing;
  std::string learnedOffset;
  // The accuracy figures' cells, in the order of model::accuracy::kFigureNames,
  // and the warnings' kinds; empty when the run never started.
  std::vector<std::string> figures;
  std::string warnings;
  // With a gauge plugin: its name and version, how it ended (as the run's
  // report says it) and its error message. The figures and warnings above
  // are then the plugin's; all four are empty without a plugin.
  std::string gaugeName;
  std::string gaugeVersion;
  std::string gaugeEnd;
  std::string gaugeMessage;
};

// The scenario as `gaugelab-cli run NAME=TEXT ...` runs it, with
// --profile=PATH and the other stimulus options where its columns give them,
// and --gauge=PATH where the gauge column names a plugin.
Outcome runScenario(const std::vector<Override>& overrides,
                    const ScenarioGaugeOptions& gaugeOptions = {});

// The outcome as bytes: each text as its length, a colon, its bytes.
std::string encodeOutcome(const Outcome& o);
// The outcome back from its bytes; none if they are not an outcome's.
std::optional<Outcome> decodeOutcome(std::string_view bytes);

}  // namespace cli
