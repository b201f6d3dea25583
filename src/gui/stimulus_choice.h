// What the control window's runs are exposed to: the built-in generators,
// or a load profile or a protocol the user opened from the File menu.
//
// It adds a group to the File menu ("Open load profile...", "Open
// protocol...", "Use built-in generators") and a strip below the window's
// client area: the stimulus in use with its span, the settings a schedule
// runs with (charge positive, repeat, capacity_Ah, chargeEfficiencyPct) and
// why the last run ended.
//
// A load profile whose currents are in amperes, opened from the menu while
// the capacity box is empty, asks for the capacity there and then.
//
// When things are read: opening a file checks the whole of it at once with
// the strip's settings at that moment; a refused file is shown with its line
// and column, and the previous stimulus stays. Pressing the run button
// reads and checks the file again, whole, with the strip's settings as they
// are then (like every box of the window, they are read when a run starts),
// before the run changes anything. The run follows what that check read: a
// load profile's bytes are kept in memory, so that the run, and a repeat of
// it for its trace, do not depend on the file afterwards. A run with the
// built-in generators reads none of the strip's boxes.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/formats/stimulus_file.h"
#include "core/model/run.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace gui::ctrls {

class Tcontrols_w;
struct ImportChoice;

class StimulusChoice final : public QObject {
 public:
  // Adds the File menu's group above the window's Exit and the strip at the
  // window's current bottom, and grows the window by the strip.
  explicit StimulusChoice(Tcontrols_w& window);

  QAction* actionOpenProfile = nullptr;
  QAction* actionOpenProtocol = nullptr;
  QAction* actionBuiltInGenerators = nullptr;

  QWidget* strip = nullptr;
  QLabel* stimulusLabel = nullptr;  // "Stimulus: load profile drive.csv: ..."
  QCheckBox* chargePositive = nullptr;
  QCheckBox* repeat = nullptr;
  QLineEdit* capacityAh = nullptr;           // empty: not given
  QLineEdit* chargeEfficiencyPct = nullptr;  // 0 to 100
  QLabel* runEndLabel = nullptr;             // why the last run ended

  // The import dialog's choices beside the strip's boxes: the sign forced
  // to discharge positive (the box forces charge positive; neither takes
  // the sign from the file), and the profile's columns in the columns
  // option's form (empty: the file's header).
  bool dischargePositive = false;
  QString columns;

  // The menu's handlers: ask for a file and load it (a load profile after
  // its import dialog, not blocking, is accepted), or go back.
  void openProfile();
  void openProtocol();
  void useBuiltInGenerators();
  // Checks the file and makes it the stimulus; throws with the message
  // (path, line and column) and keeps the previous stimulus if it is refused.
  void load(formats::stimulus_file::Kind kind, const QString& path);

  // The file in use; none for the built-in generators.
  std::optional<formats::stimulus_file::Kind> kind() const { return kind_; }
  const QString& path() const { return path_; }

  // One run from the run button, with the stimulus in use. Errors propagate
  // (the window's guard shows them); the strip says how the run ended.
  // `schedule` receives, before the run starts, what a run of a load
  // profile or protocol is built from, to repeat it; it stays empty for the
  // built-in generators and for a run refused before it started. `gauges`
  // ride the run beside the built-in gauge.
  void simulate(model::run::RunHost& host,
                std::optional<formats::stimulus_file::ScheduleRun>& schedule,
                const std::vector<model::run::Gauge*>& gauges = {});
  // The capacity box's value in Ah when a load profile or protocol is in
  // use and the box holds a number above 0, else 0 (not given).
  long double capacityAhGiven() const;

  // The strip's last line for something else than a run's end: an
  // example's description, or nothing after a new start.
  void showNote(const QString& text);

 private:
  // A profile in amperes opened without a capacity: asks for it in a
  // dialog of the window (not blocking), then opens the file with it.
  void askCapacity(const QString& path);
  // Opens the profile with the import dialog's choices; refused, the strip
  // keeps its settings and the previous stimulus stays.
  void importProfile(const QString& path, const ImportChoice& choice);
  void addMenuGroup();
  void createStrip();
  // The strip's settings for checking a file; throws for a capacity that is
  // not a number above 0.
  formats::stimulus_file::Settings fileSettings() const;
  void showStimulus();
  void showRunEnd(std::string_view text);

  Tcontrols_w& window_;
  std::optional<formats::stimulus_file::Kind> kind_;
  QString path_;
  std::shared_ptr<const formats::stimulus_file::Loaded> loaded_;
};

}  // namespace gui::ctrls
