/*
 * Builds the tooltip of a setting from its row in the settings table and finds the setting that a
 * caption label belongs to. The tip text is put together from the table's fields, a sentence on
 * when the value is read and, for a few easily confused boxes, a second line telling them apart.
 * The label lookup returns a key that can be passed on to the tip text. Neither keeps any state.
 */
#include "gui/setting_tips.h"

#include <utility>

#include "gui/platform.h"

namespace gui::setting_tips {

namespace {

QString toQString(std::string_view text) {
  // A string_view need not end in a zero byte, so its length is passed along.
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// What reads a setting, in the user's words.
QString readBy(model::settings::Use use) {
  // Uses that the user cannot tell apart share one sentence. A value without a case gives an empty
  // text, and the tip then ends after its default.
  switch (use) {
    case model::settings::Use::RunStart:
    case model::settings::Use::Hardware:
      return QStringLiteral("Read when a run starts.");
    case model::settings::Use::RunLive:
      return QStringLiteral("Read by a run at every gauge sub-sample: a change acts at once.");
    case model::settings::Use::Plot:
      return QStringLiteral("Read when the self-discharge plot draws; a successful fit writes it.");
    case model::settings::Use::Display:
      return QStringLiteral("Shown only: no run and no plot reads it.");
    case model::settings::Use::Fit:
    case model::settings::Use::FitProbe:
      return QStringLiteral("Read by the approximation dialog.");
  }
  return {};
}

// The boxes whose captions alone leave a newcomer guessing which is which.
QString whichIsWhich(model::settings::Key key) {
  switch (key) {
    case model::settings::Key::inpSelfDischarge:
      return QStringLiteral(
          "The true cell's offset, in the self-discharge law the plots and the fit use; not "
          "the gauge's (\"self-discharge ofs\").");
    case model::settings::Key::inpsOfs:
      return QStringLiteral(
          "The gas gauge's own offset; a run that empties the cell writes the learned one "
          "here (Edit \u2192 Restore self-discharge ofs takes it back). Not the true cell's "
          "(\"Self-discharge offset (ofs)\").");
    case model::settings::Key::inpDisRateK:
      return QStringLiteral("The cell's box of the efficiency group, at the top right.");
    case model::settings::Key::inpsDisRateK:
      return QStringLiteral(
          "The gauge's box of the simulator group, below \"self-discharge ofs\".");
    // Every other key gets an empty text, which tipText() takes as no second line.
    default:
      return {};
  }
}

}  // namespace

// The parts follow a fixed pattern: "name: meaning [unit]. Default value. When it is read." The
// unit and its brackets are left out when the table has none.
QString tipText(model::settings::Key key) {
  const model::settings::Setting& s = model::settings::row(key);
  QString tip = toQString(s.name) + QStringLiteral(": ") + toQString(s.meaning);
  if (!s.unit.empty()) tip += QStringLiteral(" [") + toQString(s.unit) + QStringLiteral("]");
  tip += QStringLiteral(". Default ");
  // A check box has no number to show, so its default is given in words; other defaults are put
  // into the locale's form.
  if (s.kind == model::settings::Kind::CheckBox)
    tip += model::settings::defaultChecked(key) ? QStringLiteral("checked")
                                                : QStringLiteral("unchecked");
  else
    tip += platform::localeText(s.defaultText);
  tip += QStringLiteral(". ") + readBy(s.use);
  const QString which = whichIsWhich(key);
  if (!which.isEmpty()) tip += QStringLiteral("\n") + which;
  return tip;
}

std::optional<model::settings::Key> keyOfLabel(std::string_view labelName) {
  using model::settings::Key;
  // The label numbers follow no order that matches the settings, so each pair is spelled out:
  // Label13 belongs to inpsOfs, Label14 to inpsLoadDCbias. A caption added to the window needs its
  // own entry here to be found.
  static constexpr std::pair<std::string_view, Key> kLabels[] = {
      {"Label5", Key::inpk},
      {"Label2", Key::inpSelfDischarge},
      {"Label3", Key::inpSelDisSpread},
      {"Label6", Key::inpKb},
      {"Label4", Key::inpDischTime},
      {"Label15", Key::inpTofs},
      {"Label18", Key::inpEDTk},
      {"Label19", Key::inpEDTdc},
      {"Label21", Key::inpDisRateK},
      {"Label8", Key::inpsLoadMag},
      {"Label14", Key::inpsLoadDCbias},
      {"Label1", Key::inpsLoadPeriod},
      {"Label9", Key::inpsTrickleCurr},
      {"Label12", Key::inpsTempDC},
      {"Label10", Key::inpsTempMag},
      {"Label11", Key::inpsTempFreq},
      {"Label13", Key::inpsOfs},
      {"Label20", Key::inpsDisRateK},
      {"Label23", Key::inpsRsense},
      {"Label22", Key::inpsDays},
  };
  // The name must match exactly, including case; with twenty entries a plain search is enough.
  for (const auto& [name, key] : kLabels)
    if (name == labelName) return key;
  // A label outside the table, such as "Label7", has no setting.
  return std::nullopt;
}

}  // namespace gui::setting_tips
