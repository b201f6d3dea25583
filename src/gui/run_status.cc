/*
 * Turns simulated seconds and the way a run ended into one translated sentence for display. Both
 * public functions are stateless and get their day count from the same helper, so a running and an
 * ended run show days alike.
 */
#include "gui/run_status.h"

#include <QCoreApplication>

#include "gui/platform.h"

namespace gui::ctrls {

namespace {

QString tr(const char* text) {
  return QCoreApplication::translate("ctrls", text);
}

// Days to a tenth: the graph's span is days, and a tenth (2.4 h) is finer
// than anyone follows a run by.
QString daysText(long double simTimeS) {
  // 86400 s make a day, divided before narrowing to double: 1080000 s give 12.5.
  const double days = static_cast<double>(simTimeS / 86400.0L);
  return platform::localeText(QString::number(days, 'f', 1).toStdString());
}

}  // namespace

QString runningText(long double simTimeS) {
  return tr("Running: %1 days simulated").arg(daysText(simTimeS));
}

QString runEndedText(model::run::RunEnd end, long double simTimeS, std::string_view message,
                     bool started) {
  const QString why = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
  // Tested before `end`, so a run that never began shows its message whatever end value comes with
  // it.
  if (!started) return tr("The run did not start: %1").arg(why);
  const QString days = daysText(simTimeS);
  switch (end) {
    case model::run::RunEnd::Empty:
      return tr("Cell empty after %1 days").arg(days);
    case model::run::RunEnd::Stopped:
      return tr("Stopped after %1 days").arg(days);
    case model::run::RunEnd::ScheduleEnded:
      return tr("Profile or protocol ended after %1 days").arg(days);
    case model::run::RunEnd::InternalError:
      return tr("Internal error after %1 days").arg(days);
    case model::run::RunEnd::Error:
      return tr("Error after %1 days: %2").arg(days, why);
  }
  // A value that matches no case gives an empty text.
  return {};
}

}  // namespace gui::ctrls
