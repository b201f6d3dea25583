#include "gui/stimulus_choice.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/formats/profile.h"
#include "core/model/model.h"
#include "core/model/stimulus.h"
#include "gui/app.h"
#include "gui/ctrls.h"
#include "gui/platform.h"
#include "gui/profile_import.h"

namespace gui::ctrls {

namespace {

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The strip's design: 450 wide like the client area above it, the edit
// boxes in the client area's two columns of boxes.
constexpr int kStripHeight = 92;
const QRect kStimulusLabel(8, 4, 434, 17);
const QRect kChargePositive(8, 24, 145, 17);
const QRect kRepeat(232, 24, 177, 17);
const QPoint kCapacityLabel(8, 48);
const QRect kCapacityEdit(160, 44, 57, 21);
const QPoint kEfficiencyLabel(232, 48);
const QRect kEfficiencyEdit(384, 44, 57, 21);
const QRect kRunEndLabel(8, 70, 434, 17);

constexpr std::string_view kDefaultEfficiency = "100";

}  // namespace

StimulusChoice::StimulusChoice(Tcontrols_w& window) : QObject(&window), window_(window) {
  setObjectName("stimulusChoice");
  addMenuGroup();
  createStrip();
  showStimulus();
}

void StimulusChoice::addMenuGroup() {
  QMenu* menu = window_.fileMenu;
  const auto add = [this, menu](const QString& text, const char* name,
                                void (StimulusChoice::*handler)()) {
    auto* action = new QAction(text, menu);
    action->setObjectName(name);
    menu->insertAction(window_.actionExit, action);
    connect(action, &QAction::triggered, this,
            [this, handler] { platform::guarded([this, handler] { (this->*handler)(); }); });
    return action;
  };
  actionOpenProfile =
      add(tr("Open load &profile..."), "actionOpenProfile", &StimulusChoice::openProfile);
  actionOpenProtocol =
      add(tr("Open pro&tocol..."), "actionOpenProtocol", &StimulusChoice::openProtocol);
  actionBuiltInGenerators = add(tr("Use &built-in generators"), "actionBuiltInGenerators",
                                &StimulusChoice::useBuiltInGenerators);
  menu->insertSeparator(window_.actionExit);
}

void StimulusChoice::createStrip() {
  // Below everything the window holds so far: the client area keeps its
  // design size and its controls their places, and the window grows.
  const int top = window_.height();
  strip = new QWidget(&window_);
  strip->setObjectName("stimulusStrip");
  const QSize size = platform::scaled(QSize(450, kStripHeight));
  strip->setGeometry(0, top, window_.width(), size.height());

  stimulusLabel = new QLabel(strip);
  stimulusLabel->setObjectName("stimulusLabel");
  stimulusLabel->setGeometry(platform::scaled(kStimulusLabel));

  chargePositive = new QCheckBox(tr("charge positive"), strip);
  chargePositive->setObjectName("chargePositive");
  chargePositive->setGeometry(platform::scaled(kChargePositive));
  chargePositive->setToolTip(
      tr("The load profile counts charging as positive: its currents are read with the sign "
         "flipped"));
  // Forcing charge positive ends a discharge positive chosen on import.
  connect(chargePositive, &QCheckBox::toggled, this, [this](bool on) {
    if (on) dischargePositive = false;
  });
  repeat = new QCheckBox(tr("repeat"), strip);
  repeat->setObjectName("repeat");
  repeat->setGeometry(platform::scaled(kRepeat));
  repeat->setToolTip(tr("Loop the profile or protocol until the cell is empty or Stop is pressed"));

  auto* capacityLabel = new QLabel(tr("cell capacity [Ah]"), strip);
  capacityLabel->setObjectName("capacityLabel");
  capacityLabel->move(platform::scaled(kCapacityLabel));
  capacityLabel->adjustSize();
  capacityAh = new QLineEdit(strip);
  capacityAh->setObjectName("capacity_Ah");
  capacityAh->setGeometry(platform::scaled(kCapacityEdit));
  capacityAh->setToolTip(
      tr("capacity_Ah: needed for currents in A or mA; empty when the file has none"));
  capacityLabel->setBuddy(capacityAh);

  auto* efficiencyLabel = new QLabel(tr("charge efficiency [%]"), strip);
  efficiencyLabel->setObjectName("efficiencyLabel");
  efficiencyLabel->move(platform::scaled(kEfficiencyLabel));
  efficiencyLabel->adjustSize();
  chargeEfficiencyPct = new QLineEdit(toQString(kDefaultEfficiency), strip);
  chargeEfficiencyPct->setObjectName("chargeEfficiencyPct");
  chargeEfficiencyPct->setGeometry(platform::scaled(kEfficiencyEdit));
  chargeEfficiencyPct->setToolTip(
      tr("chargeEfficiencyPct: the share of a charge the cell stores, 0 to 100"));
  efficiencyLabel->setBuddy(chargeEfficiencyPct);

  runEndLabel = new QLabel(strip);
  runEndLabel->setObjectName("runEndLabel");
  runEndLabel->setGeometry(platform::scaled(kRunEndLabel));

  window_.setFixedSize(window_.width(), top + strip->height());
}

namespace {

// A profile refused for want of the cell's capacity: its currents are in
// A, mA or µA.
class NeedsCapacity final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

void StimulusChoice::openProfile() {
  const QString path =
      platform::chooseFile({platform::FileChoice::Open, tr("Open load profile"),
                            tr("Load profiles (*.csv);;All files (*)"),
                            kind_ == formats::stimulus_file::Kind::Profile ? path_ : QString()});
  if (path.isEmpty()) return;
  ImportChoice start;
  // Columns picked for another file are no guide to this one.
  start.columns =
      kind_ == formats::stimulus_file::Kind::Profile && path == path_ ? columns : QString();
  start.chargePositive = chargePositive->isChecked();
  start.dischargePositive = dischargePositive && !start.chargePositive;
  start.capacityAh = capacityAh->text();
  auto* dialog = new ProfileImport(&window_, path, start);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  connect(dialog, &QDialog::accepted, this, [this, dialog, path] {
    const ImportChoice chosen = dialog->choice();
    platform::guarded([this, &path, &chosen] { importProfile(path, chosen); });
  });
  dialog->open();
}

void StimulusChoice::importProfile(const QString& path, const ImportChoice& chosen) {
  const bool oldCharge = chargePositive->isChecked();
  const bool oldDischarge = dischargePositive;
  const QString oldColumns = columns;
  const QString oldCapacity = capacityAh->text();
  chargePositive->setChecked(chosen.chargePositive);
  dischargePositive = chosen.dischargePositive;
  columns = chosen.columns;
  capacityAh->setText(chosen.capacityAh);
  try {
    load(formats::stimulus_file::Kind::Profile, path);
  } catch (const NeedsCapacity&) {
    // Asked now, while the user has the file in mind, not when a run starts.
    if (!capacityAh->text().isEmpty()) throw;
    askCapacity(path);
  } catch (...) {
    chargePositive->setChecked(oldCharge);
    dischargePositive = oldDischarge;
    columns = oldColumns;
    capacityAh->setText(oldCapacity);
    throw;
  }
}

void StimulusChoice::askCapacity(const QString& path) {
  auto* dialog = new QInputDialog(&window_);
  dialog->setObjectName("capacityDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(tr("Cell capacity"));
  dialog->setInputMode(QInputDialog::TextInput);
  dialog->setLabelText(tr("%1 gives its currents in amperes.\nThe cell's capacity [Ah]:")
                           .arg(QFileInfo(path).fileName()));
  connect(dialog, &QInputDialog::textValueSelected, this, [this, path](const QString& text) {
    platform::guarded([this, &path, &text] {
      capacityAh->setText(text);
      load(formats::stimulus_file::Kind::Profile, path);
    });
  });
  dialog->open();
}

void StimulusChoice::openProtocol() {
  const QString path = platform::chooseFile(
      {platform::FileChoice::Open, tr("Open protocol"), tr("Protocols (*.txt);;All files (*)"),
       kind_ == formats::stimulus_file::Kind::Protocol ? path_ : QString()});
  if (!path.isEmpty()) load(formats::stimulus_file::Kind::Protocol, path);
}

void StimulusChoice::useBuiltInGenerators() {
  kind_.reset();
  path_.clear();
  loaded_.reset();
  showStimulus();
}

namespace {

// The file checked whole; refused, the message names the file first.
std::shared_ptr<const formats::stimulus_file::Loaded> checkFile(
    formats::stimulus_file::Kind kind, const QString& path,
    const formats::stimulus_file::Settings& settings, formats::stimulus_file::Reading reading) {
  const std::string file = path.toStdString();
  try {
    return std::make_shared<const formats::stimulus_file::Loaded>(
        kind == formats::stimulus_file::Kind::Profile
            ? formats::stimulus_file::Loaded::profile(file, settings, reading)
            : formats::stimulus_file::Loaded::protocol(file, settings));
  } catch (const formats::profile::ProfileError& e) {
    if (e.missing() == formats::profile::Missing::Capacity)
      throw NeedsCapacity(file + ": " + e.what());
    throw std::runtime_error(file + ": " + e.what());
  } catch (const std::exception& e) {
    throw std::runtime_error(file + ": " + e.what());
  }
}

}  // namespace

void StimulusChoice::load(formats::stimulus_file::Kind kind, const QString& path) {
  // Only described until a run reads it again: streamed, the check holds
  // no more than a buffer of the file.
  std::shared_ptr<const formats::stimulus_file::Loaded> loaded =
      checkFile(kind, path, fileSettings(), formats::stimulus_file::Reading::Streamed);
  kind_ = kind;
  path_ = path;
  loaded_ = std::move(loaded);
  showStimulus();
}

formats::stimulus_file::Settings StimulusChoice::fileSettings() const {
  formats::stimulus_file::Settings settings;
  settings.chargePositive = chargePositive->isChecked();
  settings.repeat = repeat->isChecked();
  settings.dischargePositive = dischargePositive && !settings.chargePositive;
  settings.columns = columns.toStdString();
  const std::string capacity = capacityAh->text().toStdString();
  if (!capacity.empty())
    settings.capacityAh =
        formats::stimulus_file::capacityAhFromText(capacity, platform::decimalSeparator());
  return settings;
}

void StimulusChoice::showStimulus() {
  const QString text = loaded_ ? tr("Stimulus: %1").arg(toQString(loaded_->contents()))
                               : tr("Stimulus: built-in generators");
  // A long name is cut in its middle; the whole text and the path are in
  // the tool tip.
  stimulusLabel->setText(QFontMetrics(stimulusLabel->font())
                             .elidedText(text, Qt::ElideMiddle, stimulusLabel->width()));
  // How the file was read (columns, sign, remarks passed over) is there too.
  QString tip = text;
  if (loaded_ && !loaded_->readingNotes().empty()) tip += "\n" + toQString(loaded_->readingNotes());
  stimulusLabel->setToolTip(path_.isEmpty() ? tip : tip + "\n" + path_);
}

void StimulusChoice::showRunEnd(std::string_view text) {
  const QString shown = toQString(text);
  runEndLabel->setText(
      QFontMetrics(runEndLabel->font()).elidedText(shown, Qt::ElideRight, runEndLabel->width()));
  runEndLabel->setToolTip(shown);
}

void StimulusChoice::showNote(const QString& text) {
  showRunEnd(text.toStdString());
}

long double StimulusChoice::capacityAhGiven() const {
  if (!kind_ || capacityAh->text().isEmpty()) return 0;
  try {
    return formats::stimulus_file::capacityAhFromText(capacityAh->text().toStdString(),
                                                      platform::decimalSeparator());
  } catch (const std::exception&) {
    return 0;  // the run refuses it, with its own message
  }
}

void StimulusChoice::simulate(model::run::RunHost& host,
                              std::optional<formats::stimulus_file::ScheduleRun>& schedule,
                              const std::vector<model::run::Gauge*>& gauges) {
  schedule.reset();
  // Until it ends, how an earlier run ended is not the news.
  showRunEnd(tr("the run is going").toStdString());
  if (!kind_) {
    // The built-in generators, exactly as without this strip. They only
    // discharge, so the true cell's charge falls steadily between the
    // graph points and the block's bookings, where the accuracy window
    // takes it: a sample at every second would draw the same line at the
    // cost of a third of the run's time.
    try {
      model::run::RunOptions options;
      options.gauges = gauges;
      showRunEnd(model::run::runEndText(model::run::btnSimulClick(app::model(), host, options)));
    } catch (const std::exception& e) {
      showRunEnd(std::string(model::run::runEndText(model::run::RunEnd::Error)) + ": " + e.what());
      throw;
    }
    return;
  }
  // The same order of checks as the command-line tool's: the capacity, the
  // file, then the charge efficiency. Refused, the run does not start.
  try {
    loaded_ = checkFile(*kind_, path_, fileSettings(), formats::stimulus_file::Reading::Kept);
    showStimulus();
  } catch (const std::exception& e) {
    showRunEnd(std::string("the run did not start: ") + e.what());
    throw;
  }
  long double efficiency = 1;
  try {
    efficiency = formats::stimulus_file::chargeEfficiencyFromText(
        chargeEfficiencyPct->text().toStdString(), platform::decimalSeparator());
  } catch (const std::exception& e) {
    showRunEnd(std::string("the run did not start: ") + e.what());
    throw;
  }
  const std::string file = path_.toStdString();
  schedule =
      formats::stimulus_file::ScheduleRun{loaded_, efficiency, model::stimulus::Evaluation::Fast};
  try {
    showRunEnd(model::run::runEndText(formats::stimulus_file::runSchedule(
        app::model(), host, *schedule, app::controls_w->stepObserver(), gauges)));
  } catch (const formats::profile::ProfileError& e) {
    // A row refused during the run.
    const std::string message = file + ": " + e.what();
    showRunEnd(std::string(model::run::runEndText(model::run::RunEnd::Error)) + ": " + message);
    throw std::runtime_error(message);
  } catch (const std::exception& e) {
    showRunEnd(std::string(model::run::runEndText(model::run::RunEnd::Error)) + ": " + e.what());
    throw;
  }
}

}  // namespace gui::ctrls
