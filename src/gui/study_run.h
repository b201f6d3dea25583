// A study run from the desktop program. The model keeps one shared state,
// which the control window's own runs use; a study must not touch it. So the
// study runs where the command-line tool runs it: in gaugelab-cli, started
// from beside this program's executable (never through a shell or a PATH
// lookup), which runs the scenarios in its worker processes on every core
// and writes the results table into a private temporary folder. Its
// progress arrives as "DONE/TOTAL" lines on its standard output; Cancel asks
// it to stop as Ctrl-C does, and it then writes the finished rows and marks
// the others missing. The table read back is the CLI's RESULTS.csv, so what
// the window shows and writes is what the tool gives.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "core/formats/study.h"

namespace gui::study_window {

class StudyRun final : public QObject {
  Q_OBJECT
 public:
  explicit StudyRun(QString studyPath, QObject* parent = nullptr);
  // Stops a study still under way and waits for the tool to end.
  ~StudyRun() override;

  // The tool beside this program's executable.
  static QString toolPath();

  // Starts the tool; throws std::runtime_error if it cannot be started.
  void start();
  // Asks the tool to stop after its running scenarios: their rows are kept,
  // the rest marked missing. Does nothing once the study has ended.
  void cancel();

  int done() const { return done_; }
  int total() const { return total_; }
  bool running() const { return process_.state() != QProcess::NotRunning; }
  bool cancelled() const { return cancelled_; }
  // After finished(): the table, or none with the reason in error().
  const std::optional<formats::study::Results>& results() const { return results_; }
  const QString& error() const { return error_; }

 signals:
  void progressed(int done, int total);
  void finished();

 private:
  void readProgress();
  void ended(int exitCode, QProcess::ExitStatus status);

  QString studyPath_;
  QTemporaryDir folder_;
  QProcess process_;
  QByteArray pending_;  // a progress line not yet whole
  int done_ = 0;
  int total_ = 0;
  bool cancelled_ = false;
  bool ended_ = false;
  std::optional<formats::study::Results> results_;
  QString error_;
};

}  // namespace gui::study_window
