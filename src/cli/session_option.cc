#include "cli/session_option.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <type_traits>

#include "core/session.h"

namespace cli {

namespace {

static_assert(std::is_same_v<session::Points, PointTexts>);

// The session's text of every box the command takes and the command line
// does not give, each checked as a NAME=TEXT of the command line would be.
void addSessionTexts(const session::Session& saved, std::string_view command,
                     std::vector<Override>& overrides) {
  for (const settings::Setting& setting : settings::kSettings) {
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
void addSessionStimulus(const session::Session& saved, RunOptions& options) {
  using session::Other;
  ScheduleChoice& schedule = options.schedule;
  const std::string& stimulus = saved[Other::stimulus];
  const bool sessionsFile = !schedule.profilePath && !schedule.protocolPath && !stimulus.empty();
  if (sessionsFile)
    (stimulus == session::kProfile ? schedule.profilePath : schedule.protocolPath) =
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

session::Session readSession(const std::string& path, std::ostream& notes) {
  session::Opened opened;
  try {
    opened = session::read(path);
  } catch (const session::ReadError& e) {
    throw UsageError(std::string("cannot open the session ") + e.what());
  }
  const std::string note = session::entriesNote(opened);
  if (!note.empty())
    notes << "gaugelab-cli: the session " << path << " was opened. " << note << '\n';
  return opened.session;
}

}  // namespace

void applySession(Command& command, std::ostream& notes) {
  switch (command.kind) {
    case CommandKind::Run:
      if (command.run.sessionPath) {
        const session::Session saved = readSession(*command.run.sessionPath, notes);
        addSessionTexts(saved, "run", command.run.overrides);
        addSessionStimulus(saved, command.run);
      }
      break;
    case CommandKind::Plot:
      if (command.plot.sessionPath)
        addSessionTexts(readSession(*command.plot.sessionPath, notes), "plot",
                        command.plot.overrides);
      break;
    case CommandKind::Fit:
      if (command.fit.sessionPath) {
        const session::Session saved = readSession(*command.fit.sessionPath, notes);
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
