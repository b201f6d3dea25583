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
      if (command.run.sessionPath)
        addSessionTexts(readSession(*command.run.sessionPath, notes), "run", command.run.overrides);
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
