#include "gui/study_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace gui::study_window {

namespace {

// The tool's exit status for a study it stopped on request.
constexpr int kExitStopped = 130;
// A table is bounded by the tool's own reader's limit.
constexpr qint64 kMaxTableBytes = static_cast<qint64>(formats::study::kMaxFileBytes);

}  // namespace

StudyRun::StudyRun(QString studyPath, QObject* parent)
    : QObject(parent), studyPath_(std::move(studyPath)) {
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  connect(&process_, &QProcess::readyReadStandardOutput, this, &StudyRun::readProgress);
  connect(&process_, &QProcess::finished, this, &StudyRun::ended);
  connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
    // A tool that never started reports no finished(); end here instead.
    if (e == QProcess::FailedToStart) ended(-1, QProcess::CrashExit);
  });
}

StudyRun::~StudyRun() {
  if (process_.state() == QProcess::NotRunning) return;
  // As Cancel: the tool stops its workers before it ends.
  process_.disconnect(this);
  process_.terminate();
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished(10000);
  }
}

QString StudyRun::toolPath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("gaugelab-cli"));
}

void StudyRun::start() {
  const QString tool = toolPath();
  if (!QFileInfo(tool).isExecutable())
    throw std::runtime_error("cannot run the study: " + tool.toStdString() +
                             " is not there or cannot be run");
  if (!folder_.isValid())
    throw std::runtime_error("cannot run the study: no temporary folder (" +
                             folder_.errorString().toStdString() + ")");
  const QString study = QFileInfo(studyPath_).absoluteFilePath();
  process_.setWorkingDirectory(QFileInfo(study).absolutePath());
  // The program and its arguments go to the system as they are: no shell.
  process_.start(tool, {QStringLiteral("study"), study,
                        QStringLiteral("--out=") + folder_.filePath(QStringLiteral("results.csv")),
                        QStringLiteral("--progress-lines")});
}

void StudyRun::cancel() {
  if (ended_ || cancelled_ || process_.state() == QProcess::NotRunning) return;
  cancelled_ = true;
  // SIGTERM: the tool stops as on Ctrl-C.
  process_.terminate();
}

void StudyRun::readProgress() {
  pending_ += process_.readAllStandardOutput();
  for (qsizetype newline; (newline = pending_.indexOf('\n')) >= 0;) {
    const QByteArray line = pending_.left(newline);
    pending_.remove(0, newline + 1);
    const qsizetype slash = line.indexOf('/');
    bool doneOk = false, totalOk = false;
    const int done = line.left(slash).toInt(&doneOk);
    const int total = line.mid(slash + 1).toInt(&totalOk);
    if (slash < 0 || !doneOk || !totalOk) continue;
    done_ = done;
    total_ = total;
    emit progressed(done_, total_);
  }
}

void StudyRun::ended(int exitCode, QProcess::ExitStatus status) {
  if (ended_) return;
  ended_ = true;
  readProgress();
  const QString table = folder_.filePath(QStringLiteral("results.csv"));
  // 0: every scenario ended well, 1: some failed, 130: stopped with the
  // finished rows written. Anything else wrote no table worth reading.
  const bool wrote = status == QProcess::NormalExit &&
                     (exitCode == 0 || exitCode == 1 || exitCode == kExitStopped);
  if (!wrote) {
    QString why = QString::fromLocal8Bit(process_.readAllStandardError()).trimmed();
    if (why.isEmpty())
      why = cancelled_
                ? tr("the study was cancelled before it started")
                : tr("gaugelab-cli ended without a results table (%1)").arg(process_.errorString());
    error_ = why;
  } else {
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly)) {
      error_ = tr("cannot read the study's results: %1").arg(file.errorString());
    } else {
      const QByteArray bytes = file.read(kMaxTableBytes + 1);
      try {
        results_ = formats::study::readResults(std::string_view(bytes.constData(), bytes.size()),
                                               "the study's results");
      } catch (const formats::study::StudyError& e) {
        error_ = QString::fromStdString(e.what());
      }
    }
  }
  emit finished();
}

}  // namespace gui::study_window
