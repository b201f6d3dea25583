// The "Gauge accuracy" window as a report picture on screen: the wheel
// zooms the time axis about the pointer, a drag pans it, a double click
// shows the whole run, and the pointer reads out the nearest block end.
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "core/report/report_plot.h"
#include "core/report/report_text.h"
#include "gui/accuracy_window.h"
#include "gui/file_exports.h"
#include "gui_fixture.h"

namespace {

void wheel(QWidget* widget, QPointF at, int notches) {
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

class AccuracyZoomTest : public GuiTest {};

TEST_F(AccuracyZoomTest, WheelZoomsDragPansAndThePointerReadsOut) {
  int pumps = 0;
  gui::platform::setPumpHook([&] {
    if (++pumps == 60) click(controls().btnSimStop);
  });
  click(controls().btnSimul);
  ASSERT_TRUE(messages.empty()) << messages.front();
  const model::accuracy::Tracker& tracker = controls().accuracyTracker();
  ASSERT_EQ(tracker.figures().blocks, 60);
  const double lastS = tracker.samples().back().timeS;  // 10 hours

  controls().actionGaugeAccuracy->trigger();
  gui::accuracy_window::AccuracyWindow* window = gui::app::GaugeAccuracy;
  ASSERT_TRUE(window->isVisible());
  QCoreApplication::processEvents();
  const report::report_plot::AccuracyLayout layout = report::report_plot::accuracyLayout(
      window->image().width(), window->image().height(), tracker);
  const QPointF middle((layout.left + layout.right) / 2, (layout.top + layout.bottom) / 2);

  const report::report_plot::TimeWindow whole = window->shownTime();
  EXPECT_EQ(whole.fromS, 0);
  EXPECT_EQ(whole.toS, lastS);

  // Two notches in about the middle: a shorter span around the same time.
  wheel(window, middle, 2);
  const report::report_plot::TimeWindow zoomed = window->shownTime();
  EXPECT_NEAR(static_cast<double>(zoomed.toS - zoomed.fromS), lastS / 1.5625, 1);
  EXPECT_NEAR(static_cast<double>(zoomed.fromS + zoomed.toS) / 2, lastS / 2, 60);
  const QImage zoomedImage = window->image();

  // Dragging to the right shows earlier times.
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
  QMouseEvent move(QEvent::MouseMove, middle + QPointF(100, 0), window->mapToGlobal(middle),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &move);
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, (middle + QPointF(100, 0)).toPoint());
  const report::report_plot::TimeWindow panned = window->shownTime();
  EXPECT_LT(panned.fromS, zoomed.fromS);
  EXPECT_NEAR(static_cast<double>(panned.toS - panned.fromS),
              static_cast<double>(zoomed.toS - zoomed.fromS), 1e-6);
  EXPECT_NE(window->image(), zoomedImage);

  // The pointer over the plots reads out the nearest block end.
  QMouseEvent hover(QEvent::MouseMove, QPointF(layout.right - 1, middle.y()),
                    window->mapToGlobal(middle), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  wheel(window, middle, -20);  // all the way out again
  EXPECT_EQ(window->shownTime().toS, lastS);
  QCoreApplication::sendEvent(window, &hover);
  const model::accuracy::Sample& last = tracker.samples().back();
  const std::string readout = window->readout();
  EXPECT_EQ(readout.rfind("10 h: true ", 0), 0u) << readout;
  EXPECT_NE(readout.find("true " + model::accuracy::fixedText(last.trueSocPct, 2) + " %"),
            std::string::npos)
      << readout;
  EXPECT_NE(readout.find("gauge " + model::accuracy::fixedText(last.gaugeSocPct, 2) + " %"),
            std::string::npos)
      << readout;
  EXPECT_NE(readout.find("error "), std::string::npos) << readout;
  // Off the plots, nothing is read out.
  QMouseEvent away(QEvent::MouseMove, QPointF(2, 2), window->mapToGlobal(QPointF(2, 2)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &away);
  EXPECT_EQ(window->readout(), "");

  // A double click shows the whole run again.
  wheel(window, middle, 3);
  EXPECT_LT(window->shownTime().toS - window->shownTime().fromS, lastS);
  QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
  EXPECT_EQ(window->shownTime().fromS, 0);
  EXPECT_EQ(window->shownTime().toS, lastS);
}

// The window draws on black in the window's colours: the picture's
// background and both traces show.
TEST_F(AccuracyZoomTest, DrawsTheReportPictureInTheWindowsColours) {
  int pumps = 0;
  gui::platform::setPumpHook([&] {
    if (++pumps == 30) click(controls().btnSimStop);
  });
  click(controls().btnSimul);
  controls().actionGaugeAccuracy->trigger();
  QCoreApplication::processEvents();
  const QImage& image = gui::app::GaugeAccuracy->image();
  const report::report_plot::Style style = report::report_plot::darkStyle();
  const auto count = [&](raster::picture::Rgb c) {
    const QRgb rgb =
        qRgb(static_cast<int>(c.r * 255), static_cast<int>(c.g * 255), static_cast<int>(c.b * 255));
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == rgb;
    return n;
  };
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_GT(count(style.background), image.width() * image.height() / 2);
  EXPECT_GT(count(style.gauge), 50);
  EXPECT_GT(count(style.error), 50);
}

// File > Save report... writes one page of the last run: every section,
// the picture inline, the terminal's listing, nothing from outside.
TEST_F(AccuracyZoomTest, SaveReportWritesTheWholePage) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.html"));
  gui::platform::setFileChooser([&](const gui::platform::FileRequest&) { return path; });
  // Before any run there is nothing to report, and the file stays unwritten.
  EXPECT_THROW(gui::file_exports::saveReport(controls()), std::runtime_error);
  EXPECT_FALSE(QFile::exists(path));

  // 5 CA through the default sense resistor clips the converter.
  controls().inpsLoadDCbias->setText("5000");
  click(controls().btnSimul);
  QCoreApplication::processEvents();
  ASSERT_TRUE(messages.empty()) << messages.front();
  QAction* save = controls().findChild<QAction*>("actionSaveReport");
  ASSERT_NE(save, nullptr);
  emit controls().fileMenu->aboutToShow();
  ASSERT_TRUE(save->isEnabled());
  save->trigger();
  gui::platform::setFileChooser({});
  ASSERT_TRUE(messages.empty()) << messages.front();

  const std::string html = readText(path);
  for (const char* id :
       {"run", "stimulus", "settings", "accuracy", "warnings", "pictures", "listing"})
    EXPECT_NE(html.find("id=\"" + std::string(id) + "\""), std::string::npos) << id;
  for (const char* outside : {"http:", "https:", "src=", "href="})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  EXPECT_NE(html.find("<svg"), std::string::npos);
  EXPECT_NE(html.find("DC bias of the load"), std::string::npos);  // the changed setting
  EXPECT_NE(html.find("full-scale current of 1 CA"), std::string::npos);
  // The clipping advice names the sense resistor that keeps the run's
  // largest current (some 5 CA) below full scale.
  EXPECT_NE(html.find("The run drew up to 5"), std::string::npos);
  EXPECT_NE(html.find("V/CA (now 1 V/CA) keeps that current inside the converter's range"),
            std::string::npos);
  // The time graph with axes, as the tool's report has it, beside the
  // accuracy picture: two inline pictures.
  EXPECT_NE(html.find("State of charge, current and temperature against time."), std::string::npos);
  const std::size_t graph = html.find(">Time graph: ");
  ASSERT_NE(graph, std::string::npos);
  const std::size_t graphStart = html.rfind("<svg", graph);
  const std::size_t graphEnd = html.find("</svg>", graph);
  ASSERT_NE(graphStart, std::string::npos);
  ASSERT_NE(graphEnd, std::string::npos);
  const std::string graphSvg = html.substr(graphStart, graphEnd - graphStart);
  for (const char* caption : {">current [CA]<", ">temperature [°C]<", ">state of charge [%]<"})
    EXPECT_NE(graphSvg.find(caption), std::string::npos) << caption;
  std::size_t svgs = 0;
  for (std::size_t at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1))
    ++svgs;
  EXPECT_GE(svgs, 2u);
  const std::vector<std::string> listing = terminalListing();
  ASSERT_FALSE(listing.empty());
  EXPECT_NE(html.find(listing.front()), std::string::npos) << listing.front();
  EXPECT_NE(html.find(report::report_text::accuracyLine(controls().accuracyTracker())),
            std::string::npos);
}
