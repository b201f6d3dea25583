#include "cli/session_option.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/formats/session.h"

namespace cli {

namespace {

static_assert(std::is_same_v<formats::session::Points, PointTexts>);

// The session's text of every box the command takes and the command line
// does not give, each checked as a NAME=TEXT of the command line would be.
void addSessionTexts(const formats::session::Session& saved, std::string_view command,
                     std::vector<Override>& overrides) {
  for (const model::settings::Setting& setting : model::settings::kSettings) {
    const std::string name(setting.name);
    if (!takesName(name, command)) continue;
    if (std::any_of(overrides.begin(), overrides.end(),
                    [&name](const Override& o) { return o.name == name; }))
      continue;
    Override o{name, saved[setting.key]};
    checkOverride(o, command);
    overrides.push_back(std::move(o));
  }
}

// The session's load profile or protocol and the settings it runs with,
// where the command line gives none of its own. The strip's settings only
// matter with a file, as on the desktop.
void addSessionStimulus(const formats::session::Session& saved, RunCommandOptions& options) {
  using formats::session::Other;
  ScheduleChoice& schedule = options.schedule;
  const std::string& stimulus = saved[Other::stimulus];
  const bool sessionsFile = !schedule.profilePath && !schedule.protocolPath && !stimulus.empty();
  if (sessionsFile)
    (stimulus == formats::session::kProfile ? schedule.profilePath : schedule.protocolPath) =
        saved[Other::stimulusPath];
  if (!schedule.profilePath && !schedule.protocolPath) return;
  if (saved.checked(Other::repeat)) schedule.repeat = true;
  if (schedule.profilePath && saved.checked(Other::chargePositive) && !schedule.dischargePositive)
    schedule.chargePositive = true;
  if (schedule.profilePath && saved.checked(Other::dischargePositive) && !schedule.chargePositive)
    schedule.dischargePositive = true;
  // Columns picked on import are the session's profile's, no guide to another.
  if (sessionsFile && schedule.profilePath && !schedule.columns &&
      !saved[Other::profileColumns].empty())
    schedule.columns = saved[Other::profileColumns];
  if (!schedule.capacityAh && !saved[Other::capacityAh].empty())
    schedule.capacityAh = saved[Other::capacityAh];
  if (!schedule.chargeEfficiencyPct)
    schedule.chargeEfficiencyPct = saved[Other::chargeEfficiencyPct];
}

// The session's gauge plugins join the run only where the command line
// names none of its own, and only when the user trusts them: a plugin is
// code. A session whose plugins are not trusted is refused rather than run
// without them, so that a CI job that meant to judge a firmware gauge never
// passes on the built-in gauge's figures instead. A plugin whose file is
// not the one the session was saved with is refused even when trusted.
void addSessionGauges(const formats::session::Session& saved, const std::string& sessionPath,
                      GaugeChoice& gauges, std::ostream& notes) {
  if (saved.gauges.empty()) return;
  if (!gauges.plugins.empty()) {
    notes << "gaugelab-cli: the gauge plugins of the session " << sessionPath
          << " are not loaded: the command line names its own (--gauge)\n";
    return;
  }
  for (const formats::session::GaugePlugin& plugin : saved.gauges)
    if (const std::optional<std::string> problem = formats::session::pluginFileProblem(plugin))
      throw UsageError("the session " + sessionPath + " is refused: " + *problem);
  if (!gauges.trustSessionGauges) {
    std::vector<std::string> paths;
    for (const formats::session::GaugePlugin& plugin : saved.gauges)
      paths.push_back(text::visible_text::visibleText(plugin.path));
    throw UsageError("the session " + sessionPath +
                     " names gauge plugins, which are code: " + formats::session::nameList(paths) +
                     "; add --trust-session-gauges to load them, or name the plugins to run "
                     "with --gauge");
  }
  for (const formats::session::GaugePlugin& plugin : saved.gauges)
    gauges.plugins.push_back({plugin.path, plugin.params});
}

formats::session::Session readSession(const std::string& path, std::ostream& notes) {
  formats::session::Opened opened;
  try {
    opened = formats::session::read(path);
  } catch (const formats::session::ReadError& e) {
    throw UsageError(std::string("cannot open the session ") + e.what());
  }
  const std::string note = formats::session::entriesNote(opened);
  if (!note.empty())
    notes << "gaugelab-cli: the session " << path << " was opened. " << note << '\n';
  return opened.session;
}

}  // namespace

void applySession(Command& command, std::ostream& notes) {
  switch (command.kind) {
    case CommandKind::Run:
      if (command.run.sessionPath) {
        const formats::session::Session saved = readSession(*command.run.sessionPath, notes);
        addSessionTexts(saved, "run", command.run.overrides);
        addSessionStimulus(saved, command.run);
        addSessionGauges(saved, *command.run.sessionPath, command.run.gauges, notes);
      }
      break;
    case CommandKind::Plot:
      if (command.plot.sessionPath)
        addSessionTexts(readSession(*command.plot.sessionPath, notes), "plot",
                        command.plot.overrides);
      break;
    case CommandKind::Fit:
      if (command.fit.sessionPath) {
        const formats::session::Session saved = readSession(*command.fit.sessionPath, notes);
        addSessionTexts(saved, "fit", command.fit.overrides);
        if (command.fit.pointsPath.empty()) command.fit.sessionPoints = saved.points;
      }
      break;
    case CommandKind::Help:
    case CommandKind::Version:
      break;
  }
}

}  // namespace cli
