// The menu bar above the control window's client area, the "Gauge
// accuracy" window it opens, and the gauge-hardware settings a run reads.
#include "core/model/accuracy.h"

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <cmath>

#include "core/model/engine.h"
#include "core/plots/accuracyplot.h"
#include "core/report/report_plot.h"
#include "gui/accuracy_window.h"
#include "gui/stimulus_choice.h"
#include "gui_fixture.h"

namespace {

int pixelsOfColour(const QImage& image, raster::canvas::Colour colour) {
  const QRgb rgb = gui::platform::toQColor(colour).rgb();
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == rgb;
  return count;
}

}  // namespace

class AccuracyWindowTest : public GuiTest {
 protected:
  void stopAtPump(int n) {
    gui::platform::setPumpHook([this, n] {
      if (++pumps == n) click(controls().btnSimStop);
    });
  }
  int pumps = 0;
};

TEST_F(AccuracyWindowTest, ControlsKeepTheirDesignPlacesBelowTheMenuBar) {
  gui::ctrls::Tcontrols_w& w = controls();
  ASSERT_NE(w.menuBar, nullptr);
  EXPECT_TRUE(w.menuBar->isVisible());
  EXPECT_GT(w.menuBar->height(), 0);
  EXPECT_EQ(w.clientArea->pos(), QPoint(0, w.menuBar->height()));
  EXPECT_EQ(w.clientArea->size(), gui::platform::scaled(QSize(450, 506)));
  // The stimulus strip follows right below the controls, then the status
  // line, inside the window.
  ASSERT_NE(w.statusLine, nullptr);
  EXPECT_TRUE(w.statusLine->isVisible());
  const QWidget* strip = w.stimulusChoice->strip;
  EXPECT_EQ(strip->y(), w.clientArea->geometry().bottom() + 1);
  EXPECT_EQ(w.statusLine->y(), strip->geometry().bottom() + 1);
  EXPECT_EQ(w.height(), w.menuBar->height() + w.clientArea->height() + strip->height() +
                            w.statusLine->height());
  const struct {
    QWidget* control;
    QPoint design;
  } places[] = {{w.btnShowTerminal, {8, 8}},
                {w.btnSimul, {136, 472}},
                {w.inpsDays, {368, 440}},
                {w.M_ADC, {232, 416}}};
  for (const auto& p : places) {
    EXPECT_EQ(p.control->parentWidget(), w.clientArea);
    EXPECT_EQ(p.control->pos(), gui::platform::scaled(p.design))
        << p.control->objectName().toStdString();
  }
}

TEST_F(AccuracyWindowTest, ViewMenuOpensTheWindowWhichFollowsTheRunAndKeepsItsPicture) {
  controls().actionGaugeAccuracy->trigger();
  ASSERT_TRUE(gui::app::GaugeAccuracy->isVisible());
  EXPECT_EQ(gui::app::GaugeAccuracy->windowTitle(), "Gauge accuracy");
  QCoreApplication::processEvents();

  stopAtPump(20);
  click(controls().btnSimul);
  ASSERT_TRUE(messages.empty()) << messages.front();
  const model::accuracy::Tracker& tracker = controls().accuracyTracker();
  EXPECT_EQ(tracker.figures().blocks, 20);
  EXPECT_EQ(tracker.end(), model::run::RunEnd::Stopped);

  // The picture drawn at the run's end, as the core draws it for that size:
  // a second window that draws the same tracker and true-cell series at the
  // same size shows the same pixels, and a window that had stopped following
  // the run would not.
  // After 20 blocks the gauge's trace covers the true cell's, so only the
  // gauge and error traces are sure to show their own colour.
  const QImage shown = gui::app::GaugeAccuracy->image();
  EXPECT_GT(pixelsOfColour(shown, plots::accuracyplot::kGaugeColour), 0);
  EXPECT_GT(pixelsOfColour(shown, plots::accuracyplot::kErrorColour), 0);
  {
    gui::accuracy_window::AccuracyWindow fresh;
    fresh.setTracker(&tracker);
    fresh.setTrueCell(&controls().runSeries().trueSocPct);
    fresh.resize(gui::app::GaugeAccuracy->size());
    fresh.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(fresh.image(), shown);
  }

  // Hidden and shown again, and resized, it draws the same run.
  gui::app::GaugeAccuracy->hide();
  controls().actionGaugeAccuracy->trigger();
  gui::app::GaugeAccuracy->resize(gui::app::GaugeAccuracy->size() + QSize(40, 30));
  QCoreApplication::processEvents();
  EXPECT_GT(pixelsOfColour(gui::app::GaugeAccuracy->image(), plots::accuracyplot::kGaugeColour), 0);
}

TEST_F(AccuracyWindowTest, GaugeHardwareSettingsReachTheRun) {
  controls().actionGaugeHardware->trigger();
  ASSERT_TRUE(controls().gaugeHardware->isVisible());
  controls().adcBits->setText("4");
  // 1.5 CA through a 4-bit converter clips at 16.
  controls().inpsLoadDCbias->setText("1500");
  stopAtPump(2);
  click(controls().btnSimul);
  ASSERT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(gui::app::model().state.adcBits, 4);
  bool clipped = false;
  for (const model::accuracy::Warning& w : controls().accuracyTracker().warnings())
    clipped |= w.kind == model::accuracy::WarningKind::ConverterClipped;
  EXPECT_TRUE(clipped);

  controls().adcBits->setText("0");
  click(controls().btnSimul);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("1 to 24"), std::string::npos);
}

// A run that never started (a setting it could not read) shows its error
// alone, not under the figures of the run before.
TEST_F(AccuracyWindowTest, ARunThatDidNotStartShowsNoFiguresOfTheRunBefore) {
  controls().actionGaugeAccuracy->trigger();
  stopAtPump(3);
  click(controls().btnSimul);
  ASSERT_TRUE(messages.empty()) << messages.front();
  ASSERT_EQ(controls().accuracyTracker().figures().blocks, 3);

  controls().actionGaugeHardware->trigger();
  controls().adcBits->setText("0");
  click(controls().btnSimul);
  ASSERT_EQ(messages.size(), 1u);
  const model::accuracy::Tracker& tracker = controls().accuracyTracker();
  EXPECT_EQ(tracker.end(), model::run::RunEnd::Error);
  EXPECT_EQ(tracker.figures().blocks, 0);
  EXPECT_TRUE(tracker.samples().empty());
  const std::vector<std::string> lines = model::accuracy::summaryLines(tracker, ".");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "no block completed: no figures");
  EXPECT_EQ(lines[1].rfind("run ended: an error (adcBits", 0), 0u) << lines[1];
}

// A plugin gauge given to the window is drawn through the same picture, in
// its own colour: here one ten points below the true cell at the run's
// block ends.
TEST_F(AccuracyWindowTest, PluginGaugesShowInTheirOwnColour) {
  controls().actionGaugeAccuracy->trigger();
  stopAtPump(20);
  click(controls().btnSimul);
  ASSERT_TRUE(messages.empty()) << messages.front();
  model::accuracy::Tracker plugin;
  plugin.start();
  model::engine::State s;
  s.fullCharge = 3600;
  for (const model::accuracy::Sample& sample : controls().accuracyTracker().samples()) {
    s.simTime = sample.timeS;
    s.dischargedCharge = 3600 * (1 - static_cast<long double>(sample.trueSocPct) / 100);
    plugin.blockEnded(s, {}, model::engine::storedCharge(s) - 360);
  }
  plugin.finish(s, model::run::RunEnd::Stopped, "", false);
  ASSERT_FALSE(plugin.samples().empty());

  const raster::canvas::Colour pluginColour = [] {
    const raster::picture::Rgb c =
        report::report_plot::gaugeLook(report::report_plot::darkStyle(), 0).colour;
    const auto byte = [](double v) {
      return static_cast<raster::canvas::Colour>(std::lround(v * 255));
    };
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16;  // 0x00BBGGRR
  }();
  EXPECT_EQ(pixelsOfColour(gui::app::GaugeAccuracy->image(), pluginColour), 0);
  gui::app::GaugeAccuracy->setGauges({{"counter", 0, &plugin, ""}});
  gui::app::GaugeAccuracy->redraw();
  EXPECT_GT(pixelsOfColour(gui::app::GaugeAccuracy->image(), pluginColour), 100);
  gui::app::GaugeAccuracy->setGauges({});
  gui::app::GaugeAccuracy->redraw();
  EXPECT_EQ(pixelsOfColour(gui::app::GaugeAccuracy->image(), pluginColour), 0);
}
