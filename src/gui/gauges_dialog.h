// Settings → Gauges...: the gauge plugins that ride every run beside the
// built-in gauge, a firmware team's gauges in C. The dialog adds a plugin
// by its file, removes one, and takes each one's parameter text; it shows
// each one's name and version, read by loading it once (in a process of
// its own, as the run does), and why a plugin that would not ride a run is
// refused. The plugins are part of the session (core/session.h): path, the
// file's SHA-256 when it was last loaded here, and the parameters.
//
// A run gets one gauge per plugin, each in a process of its own with the
// dialog's time limit: a crash, a hang or an invalid estimate ends that
// gauge alone, and the accuracy window tells how each ended.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/session.h"
#include "gauges/plugin_probe.h"
#include "gui/run_gauges.h"

class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace gui::gauges_dialog {

// The table's columns.
enum Column { kName, kVersion, kFile, kParameters, kStatus, kColumns };

class GaugesDialog final : public QWidget {
 public:
  explicit GaugesDialog(QWidget* parent);

  // The plugins as a session keeps them, in the table's order.
  std::vector<formats::session::GaugePlugin> plugins() const;
  // Shows a session's plugins instead of those shown, each loaded once to
  // read its name and version.
  void setPlugins(const std::vector<formats::session::GaugePlugin>& plugins);
  // Adds the plugin in a file at the end of the table, loaded once.
  void addPlugin(const std::string& path);
  // Removes the plugin of the table's current row, if any.
  void removeCurrent();

  // The gauges a run carries, one per plugin, with the dialog's time
  // limit; capacityAh is the cell's capacity, 0 when not given. Each
  // file's SHA-256 is taken anew, as the session will keep it.
  // `whileWaiting` is what the run does while it waits for one of them
  // (gauges::PluginOptions::whileWaiting). Throws std::runtime_error for a
  // time limit that is not a number of seconds.
  std::unique_ptr<run_gauges::RunGauges> makeGauges(
      long double capacityAh,
      std::function<std::optional<std::string>(const gauges::Waiting&)> whileWaiting = {});

  // The options the plugins load with; the runner beside the program and
  // the time limit of the box unless changed (a test sets them).
  gauges::PluginOptions& options() { return options_; }

  QTableWidget* table = nullptr;
  QPushButton* addButton = nullptr;
  QPushButton* removeButton = nullptr;
  QLineEdit* timeLimit = nullptr;  // s without progress

 private:
  struct Entry {
    formats::session::GaugePlugin plugin;
    gauges::Probe probe;
  };
  void addClick();
  void probe(Entry& entry) const;
  void showEntries();
  void parametersEdited(QTableWidgetItem* item);
  long double timeLimitS() const;

  std::vector<Entry> entries_;
  gauges::PluginOptions options_;
  bool showing_ = false;  // the table is being filled, not edited
};

}  // namespace gui::gauges_dialog
