#include "gui/file_exports.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QProgressDialog>
#include <QStatusBar>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/raster/cairo_canvas.h"
#include "core/raster/png_writer.h"
#include "core/replay/run_record.h"
#include "core/report/html_report.h"
#include "core/report/report_plot.h"
#include "core/report/report_text.h"
#include "core/report/run_report.h"
#include "core/text/atomic_file.h"
#include "core/text/numtext.h"
#include "gui/accuracy_window.h"
#include "gui/app.h"
#include "gui/canvas_window.h"
#include "gui/characteristics_window.h"
#include "gui/ctrls.h"
#include "gui/graph_window.h"
#include "gui/platform.h"
#include "gui/run_gauges.h"
#include "gui/term.h"

namespace gui::file_exports {

namespace {

QString tr(const char* text) {
  return QCoreApplication::translate("file_exports", text);
}

std::string fileName(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// Shows `message` in the status line and raises it for the message box.
[[noreturn]] void fail(ctrls::Tcontrols_w& window, const QString& message) {
  window.statusLine->showMessage(message);
  throw std::runtime_error(message.toStdString());
}

// The picture's pixels as 8-bit RGB rows, as the PNG encoder takes them.
std::vector<std::uint8_t> rgbOf(const QImage& image) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()) *
              3);
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      rgb.push_back(static_cast<std::uint8_t>(qRed(line[x])));
      rgb.push_back(static_cast<std::uint8_t>(qGreen(line[x])));
      rgb.push_back(static_cast<std::uint8_t>(qBlue(line[x])));
    }
  }
  return rgb;
}

void savePicture(ctrls::Tcontrols_w& window, platform::CanvasWindow& source, const QString& what,
                 const QString& suggested) {
  if (!source.canvas().drawn())
    fail(window, tr("Nothing saved: the %1 has not been drawn yet").arg(what));
  // The pixels at the moment of the choice, before the file dialog lets
  // anything else happen.
  const QImage image = source.image().convertToFormat(QImage::Format_RGB32);
  const std::vector<std::uint8_t> rgb = rgbOf(image);
  const QString path =
      platform::chooseFile({platform::FileChoice::Save, tr("Save %1 as PNG").arg(what),
                            tr("PNG images (*.png);;All files (*)"), suggested});
  if (path.isEmpty()) return;
  try {
    const std::vector<std::uint8_t> png =
        raster::canvas::encodePng(image.width(), image.height(), rgb);
    text::atomic_file::writeFile(
        fileName(path), std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
  } catch (const std::exception& e) {
    fail(window, tr("Nothing saved: %1").arg(QString::fromUtf8(e.what())));
  }
  window.statusLine->showMessage(tr("The %1 is saved as %2").arg(what, QFileInfo(path).fileName()));
}

QAction* addItem(ctrls::Tcontrols_w& window, QAction* before, const char* name, const char* caption,
                 void (*handler)(ctrls::Tcontrols_w&)) {
  auto* action = new QAction(tr(caption), &window);
  action->setObjectName(name);
  window.fileMenu->insertAction(before, action);
  QObject::connect(action, &QAction::triggered, &window, [&window, handler] {
    platform::guarded([&window, handler] { handler(window); });
  });
  return action;
}

// How often the repeat of a run shows its progress and lets Cancel through.
constexpr qint64 kProgressIntervalMs = 50;
// A repeat that lasts longer than this shows its progress dialog.
constexpr int kProgressShownAfterMs = 500;

}  // namespace

void addFileMenuGroup(ctrls::Tcontrols_w& window) {
  // Above Exit and the separator that keeps Exit apart, behind a separator
  // of its own.
  QAction* before = window.actionExit;
  const QList<QAction*> items = window.fileMenu->actions();
  const qsizetype exit = items.indexOf(window.actionExit);
  if (exit > 0 && items[exit - 1]->isSeparator()) before = items[exit - 1];
  QAction* separator = window.fileMenu->insertSeparator(before);
  separator->setObjectName("separatorExports");
  QAction* graph =
      addItem(window, before, "actionSaveGraphPng", "Save graph as PNG...", saveGraphPicture);
  QAction* plot =
      addItem(window, before, "actionSavePlotPng", "Save plot as PNG...", savePlotPicture);
  QAction* accuracy = addItem(window, before, "actionSaveAccuracyPng",
                              "Save accuracy picture as PNG...", saveAccuracyPicture);
  QAction* trace =
      addItem(window, before, "actionExportTrace", "Export trace of last run...", exportTrace);
  // The report, the whole run to hand on, in a group of its own above the
  // single files.
  window.fileMenu->insertSeparator(separator)->setObjectName("separatorReport");
  QAction* report = addItem(window, separator, "actionSaveReport", "Save report...", saveReport);
  // Items with nothing to save are disabled, checked whenever the menu opens.
  QObject::connect(
      window.fileMenu, &QMenu::aboutToShow, &window,
      [&window, graph, plot, accuracy, trace, report] {
        graph->setEnabled(app::Graph && app::Graph->canvas().drawn());
        plot->setEnabled(app::plotSeldis && app::plotSeldis->canvas().drawn());
        accuracy->setEnabled(app::GaugeAccuracy && app::GaugeAccuracy->canvas().drawn());
        trace->setEnabled(window.lastRun() != nullptr && window.runDepth() == 0);
        report->setEnabled(window.lastRun() != nullptr && window.runDepth() == 0);
      });
}

void saveGraphPicture(ctrls::Tcontrols_w& window) {
  savePicture(window, *app::Graph, tr("graph"), QStringLiteral("graph.png"));
}

void savePlotPicture(ctrls::Tcontrols_w& window) {
  savePicture(window, *app::plotSeldis, tr("plot"), QStringLiteral("plot.png"));
}

void saveAccuracyPicture(ctrls::Tcontrols_w& window) {
  // A hidden accuracy window is not kept up to date; opened, it draws from
  // the latest run. That picture is the one saved.
  if (app::GaugeAccuracy->canvas().drawn() && !app::GaugeAccuracy->isVisible())
    app::GaugeAccuracy->redraw();
  savePicture(window, *app::GaugeAccuracy, tr("accuracy picture"), QStringLiteral("accuracy.png"));
}

void saveReport(ctrls::Tcontrols_w& window) {
  if (window.runDepth() > 0)
    fail(window, tr("Nothing saved: a run is going; save its report once it has ended"));
  if (!window.lastRun()) fail(window, tr("Nothing saved: no run has ended yet"));
  const QString path = platform::chooseFile({platform::FileChoice::Save, tr("Save report"),
                                             tr("HTML pages (*.html);;All files (*)"),
                                             QStringLiteral("report.html")});
  if (path.isEmpty()) return;
  const replay::run_record::Record& record = *window.lastRun();
  const model::accuracy::Tracker& tracker = window.accuracyTracker();

  std::vector<std::pair<std::string, std::string>> given;
  for (const auto& [key, text] : record.texts)
    given.emplace_back(model::settings::row(key).name, text);
  for (const auto& [key, checked] : record.checks)
    given.emplace_back(model::settings::row(key).name, checked ? "1" : "0");
  report::html_report::RunReport report;
  report.version = GAUGELAB_VERSION;
  report.date = report::html_report::nowText();
  report.changedSettings = report::report_plot::changedSettings(given);
  if (record.schedule && record.schedule->schedule) {
    const formats::stimulus_file::Loaded& loaded = *record.schedule->schedule;
    report.stimulus = report::html_report::Stimulus{loaded.path(), loaded.contents(),
                                                    report::report_text::fileSha256(loaded.path())};
  }
  report.title = report::report_plot::runTitle(record.schedule && record.schedule->schedule
                                                   ? record.schedule->schedule->description()
                                                   : std::string("built-in load and temperature"),
                                               report.changedSettings);
  const auto number = [&record](model::settings::Key key) {
    const auto it = record.texts.find(key);
    try {
      return text::numtext::textToNumber(it != record.texts.end()
                                             ? it->second
                                             : std::string(model::settings::row(key).defaultText),
                                         record.decimalSeparator);
    } catch (const std::exception&) {
      return std::stold(std::string(model::settings::row(key).defaultText));
    }
  };
  const report::report_text::Converter converter{
      number(model::settings::Key::inpsRsense), number(model::settings::Key::adcBits),
      number(model::settings::Key::adcOffset), number(model::settings::Key::adcGainPct)};
  // The plugin gauges that rode the run, in the table and the pictures.
  if (const run_gauges::RunGauges* plugins = app::GaugeAccuracy->pluginGauges())
    report.gauges = gauges::pluginReports(plugins->gauges);
  constexpr int kWidth = 760, kHeight = 520;
  report::run_report::addFindings(report, tracker, window.runSeries(), converter, kWidth, kHeight,
                                  report::report_plot::paperStyle());
  for (int i = 0; i < app::terminal->vlist->count(); ++i)
    report.listing.push_back(app::terminal->vlist->item(i)->text().toStdString());
  try {
    text::atomic_file::writeFile(fileName(path), report::html_report::runReportHtml(report));
  } catch (const std::exception& e) {
    fail(window, tr("Nothing saved: %1").arg(QString::fromUtf8(e.what())));
  }
  window.statusLine->showMessage(tr("The report is saved as %1").arg(QFileInfo(path).fileName()));
}

void exportTrace(ctrls::Tcontrols_w& window) {
  if (window.runDepth() > 0)
    fail(window, tr("Nothing exported: a run is going; export its trace once it has ended"));
  if (!window.lastRun()) fail(window, tr("Nothing exported: no run has ended yet"));
  const QString path =
      platform::chooseFile({platform::FileChoice::Save, tr("Export trace of last run"),
                            tr("Traces (*.csv);;All files (*)"), QStringLiteral("trace.csv")});
  if (path.isEmpty()) return;
  // The record as it is now: a run that ends while the file dialog was up
  // would replace it.
  const replay::run_record::Record record = *window.lastRun();

  std::optional<text::atomic_file::AtomicFile> file;
  try {
    file.emplace(fileName(path));
  } catch (const std::exception& e) {
    fail(window, tr("Nothing exported: %1").arg(QString::fromUtf8(e.what())));
  }

  // The repeat works on the engine's state on this thread: until it has
  // ended, nothing else may change the model, and the modal progress dialog
  // holds off the user's input to the other windows.
  const platform::EngineBusy busy;
  QProgressDialog progress(tr("Repeating the last run for its trace ..."), tr("Cancel"), 0, 1000,
                           &window);
  progress.setObjectName("traceProgress");
  progress.setWindowModality(Qt::ApplicationModal);
  progress.setMinimumDuration(kProgressShownAfterMs);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  QElapsedTimer sinceProgress;
  sinceProgress.start();
  QElapsedTimer sinceStart;
  sinceStart.start();

  // The plugins that rode the run ride its repeat, each loaded afresh with
  // the run's parameters, time limit and isolation, and give their columns
  // as the command-line tool's trace does. While one is waited for, the
  // progress dialog still answers, and Cancel gives the wait up.
  std::vector<std::unique_ptr<gauges::PluginGauge>> plugins;
  if (const run_gauges::RunGauges* ridden = window.lastRunGauges()) {
    for (const auto& gauge : ridden->gauges) {
      gauges::PluginOptions options = gauge->options();
      options.waitAtBlockEnds = true;
      options.whileWaiting = [&progress,
                              &sinceStart](const gauges::Waiting&) -> std::optional<std::string> {
        // The dialog shows itself only as its value moves, which it does
        // not while a plugin is waited for.
        if (!progress.isVisible() && sinceStart.elapsed() >= kProgressShownAfterMs) progress.show();
        QCoreApplication::processEvents();
        if (progress.wasCanceled()) return "the trace export was cancelled";
        return std::nullopt;
      };
      plugins.push_back(
          std::make_unique<gauges::PluginGauge>(gauge->path(), gauge->params(), options));
    }
  }
  replay::run_record::MakeReplayGauges makeGauges;
  if (!plugins.empty())
    makeGauges = [&plugins](const model::engine::State& state) {
      replay::run_record::ReplayGauges repeat;
      for (const auto& plugin : plugins) repeat.gauges.push_back(plugin.get());
      repeat.columns = gauges::traceColumns(plugins, state);
      repeat.runEnded = [&plugins](const model::engine::State& s, model::run::RunEnd end,
                                   std::string_view message) {
        for (const auto& plugin : plugins) plugin->runEnded(s, end, message);
      };
      return repeat;
    };

  replay::run_record::ReplayResult result;
  try {
    result = replay::run_record::replay(
        record, file->stream(),
        [&](double share) {
          if (sinceProgress.elapsed() < kProgressIntervalMs) return;
          sinceProgress.restart();
          // A modal dialog handles events in setValue once it shows.
          progress.setValue(static_cast<int>(share * 1000));
          if (progress.wasCanceled()) throw replay::run_record::Cancelled();
        },
        makeGauges);
    // A Cancel taken while a plugin was waited for, after the last pump.
    if (progress.wasCanceled()) throw replay::run_record::Cancelled();
  } catch (const replay::run_record::Cancelled&) {
    window.statusLine->showMessage(tr("Trace export cancelled: nothing written"));
    return;
  }
  progress.close();
  if (!result.reproduced)
    fail(window, tr("Nothing exported: repeating the last run did not give the same run (%1)")
                     .arg(QString::fromStdString(result.difference)));
  try {
    file->commit();
  } catch (const std::exception& e) {
    fail(window, tr("Nothing exported: %1").arg(QString::fromUtf8(e.what())));
  }
  window.statusLine->showMessage(tr("Trace of the last run (%1 rows) written to %2")
                                     .arg(result.rows)
                                     .arg(QFileInfo(path).fileName()));
}

}  // namespace gui::file_exports
