/*
 * Paints a run's accuracy plots through Cairo straight into the canvas image, with a table of
 * plugin gauge figures below them. Each input handler changes the zoom, the drag start or the
 * pointer's time and then, where the picture is affected, calls redraw, which rebuilds everything
 * from that state. Pixels and times are converted through a layout computed afresh from the image
 * size, tracker, zoom and gauge lines, so the zoom must be up to date before a pointer position is
 * read.
 */
#include "gui/accuracy_window.h"

#include <cairo.h>

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QTableWidget>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/raster/cairo_canvas.h"
#include "core/report/run_report.h"
#include "gui/platform.h"

namespace gui::accuracy_window {

using model::accuracy::FigureName;
using model::accuracy::Figures;
using model::accuracy::figureValues;
using model::accuracy::fixedText;
using model::accuracy::kFigureCount;
using model::accuracy::kFigureNames;
using model::accuracy::Sample;

namespace {

// The shortest span a zoom shows: one block of ten minutes.
constexpr long double kShortestSpanS = 600;

// A minus sign comes from fixedText itself; only the plus is added here, so 1.25 with 3 decimals
// gives "+1.250" and zero stays unsigned. The sign is decided on the value before rounding.
std::string signedText(long double value, int decimals) {
  const std::string text = fixedText(value, decimals, ".");
  return value > 0 ? "+" + text : text;
}

}  // namespace

AccuracyWindow::AccuracyWindow() : CanvasWindow(raster::canvas::kBlack) {
  setObjectName("GaugeAccuracy");
  setWindowTitle(QStringLiteral("Gauge accuracy"));
  setFont(platform::formFont());
  // Without tracking, Qt sends move events only while a button is held, and the readout could not
  // follow a bare pointer.
  setMouseTracking(true);
  platform::setOuterGeometry(this, platform::scaled(QRect(160, 120, 760, 540)));
  // Three fixed columns, then one per figure in the order of kFigureNames; showPluginFigures fills
  // them by the same offset of 3. The window is the table's parent and so deletes it.
  pluginFigures = new QTableWidget(0, 3 + static_cast<int>(kFigureCount), this);
  pluginFigures->setObjectName("pluginFigures");
  QStringList headers{tr("gauge"), tr("ended"), tr("blocks")};
  for (const FigureName& figure : kFigureNames)
    headers << QString::fromUtf8(figure.name.data(), qsizetype(figure.name.size()));
  pluginFigures->setHorizontalHeaderLabels(headers);
  // The header items exist only once the labels are set, so the tooltips must come after them.
  for (std::size_t i = 0; i < kFigureCount; ++i)
    pluginFigures->horizontalHeaderItem(3 + static_cast<int>(i))
        ->setToolTip(QString::fromUtf8(kFigureNames[i].meaning.data(),
                                       qsizetype(kFigureNames[i].meaning.size())));
  pluginFigures->verticalHeader()->setVisible(false);
  pluginFigures->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A child not hidden explicitly would appear with the window; pictureHeight also reads this
  // state to decide whether the table takes any room.
  pluginFigures->hide();
}

// Null is accepted: it clears the gauge lines and hides the table. The picture itself is not
// redrawn here, only the table is brought up to date.
void AccuracyWindow::setPluginGauges(std::shared_ptr<const run_gauges::RunGauges> gauges) {
  pluginGauges_ = std::move(gauges);
  // Each plugin's line in the picture, in its own look.
  gauges_.clear();
  if (pluginGauges_)
    gauges_ = report::run_report::gaugeLines(gauges::pluginReports(pluginGauges_->gauges));
  showPluginFigures();
  // At a run's start and end: the columns fit how each gauge ended.
  pluginFigures->resizeColumnsToContents();
  // Placed a second time because the new column widths can bring up or remove the horizontal
  // scroll bar, whose height counts towards the table's.
  placePluginFigures();
}

// Asks isHidden rather than isVisible: a table that is due to be shown counts even while the
// window itself is not on screen. At least 1, so that the layout never gets an empty picture.
int AccuracyWindow::pictureHeight() const {
  const int height = image().height();
  if (pluginFigures->isHidden()) return height;
  return std::max(1, height - pluginFigures->height());
}

// Under the picture, as high as its rows need, up to a third of the window.
void AccuracyWindow::placePluginFigures() {
  if (pluginFigures->isHidden()) return;
  int rowsHeight = pluginFigures->horizontalHeader()->height() + 2 * pluginFigures->frameWidth();
  for (int row = 0; row < pluginFigures->rowCount(); ++row)
    rowsHeight += pluginFigures->rowHeight(row);
  if (pluginFigures->horizontalScrollBar()->isVisible())
    rowsHeight += pluginFigures->horizontalScrollBar()->height();
  // In a window 540 high the table gets at most 180: rows needing 130 leave 410 for the picture,
  // rows needing 230 are cut to 180 and scroll.
  const int tableHeight = std::min(rowsHeight, std::max(1, height() / 3));
  pluginFigures->setGeometry(0, height() - tableHeight, width(), tableHeight);
}

// One row per plugin gauge: how it ended (or that the run goes on) and its
// figures as the built-in gauge's are given.
void AccuracyWindow::showPluginFigures() {
  const bool shown = pluginGauges_ && !pluginGauges_->gauges.empty();
  if (!shown) {
    pluginFigures->hide();
    pluginFigures->setRowCount(0);
    return;
  }
  const auto& gauges = pluginGauges_->gauges;
  pluginFigures->setRowCount(static_cast<int>(gauges.size()));
  for (int row = 0; row < static_cast<int>(gauges.size()); ++row) {
    const gauges::PluginGauge& gauge = *gauges[static_cast<std::size_t>(row)];
    // Runs for every cell at each redraw, so items are made once and kept, and one whose text is
    // unchanged is left alone to spare the table needless updates. setItem hands the item over to
    // the table.
    const auto cell = [&](int column, const std::string& text) {
      QTableWidgetItem* item = pluginFigures->item(row, column);
      if (!item) {
        item = new QTableWidgetItem;
        pluginFigures->setItem(row, column, item);
      }
      const QString shownText = QString::fromStdString(text);
      if (item->text() != shownText) {
        item->setText(shownText);
        item->setToolTip(shownText);
      }
    };
    cell(0, gauge.version().empty() ? gauge.name() : gauge.name() + " " + gauge.version());
    std::string ended;
    // An error is told at once, even while the run goes on; without one, the gauge's end is given
    // only after the run has ended.
    if (!gauge.errorMessage().empty())
      ended = std::string(gauges::endName(gauge.end())) + ": " + gauge.errorMessage();
    else
      ended = pluginGauges_->ended ? std::string(gauges::endName(gauge.end())) : "running";
    cell(1, ended);
    const Figures figures = gauge.tracker().figures();
    cell(2, std::to_string(figures.blocks));
    const auto values = figureValues(figures);
    // A figure that has no value yet reads "none", so it cannot be taken for a zero.
    for (std::size_t i = 0; i < kFigureCount; ++i)
      cell(3 + static_cast<int>(i), values[i] ? fixedText(*values[i], 3, ".") : "none");
  }
  // Must precede the placing, which does nothing for a hidden table.
  pluginFigures->show();
  placePluginFigures();
}

const Tracker& AccuracyWindow::tracker() const {
  static const Tracker kNoRun;
  return tracker_ ? *tracker_ : kNoRun;
}

report::report_plot::TimeWindow AccuracyWindow::shownTime() const {
  const report::report_plot::AccuracyLayout layout = report::report_plot::accuracyLayout(
      image().width(), pictureHeight(), tracker(), zoom_, gauges_);
  return {layout.fromS, layout.toS};
}

// Linear between the plot's left and right edges and not clamped: an x outside them gives a time
// outside the shown part. With 0 to 3600 s shown, a quarter of the way across is 900 s.
long double AccuracyWindow::timeAt(double x) const {
  const report::report_plot::AccuracyLayout l = report::report_plot::accuracyLayout(
      image().width(), pictureHeight(), tracker(), zoom_, gauges_);
  return l.fromS + (l.toS - l.fromS) * static_cast<long double>((x - l.left) / (l.right - l.left));
}

// The order matters: the canvas takes the window's size first, then the table is placed, and only
// then is the height left for the picture known.
void AccuracyWindow::redraw() {
  canvas().fitToWindow();
  showPluginFigures();
  const int width = image().width(), height = pictureHeight();
  readout_.clear();
  canvas().paintWhole([&](QImage& image) {
    // The surface borrows the image's pixels and covers only the rows above the table; the stride
    // is the image's own, as its lines may be longer than the width.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        image.bits(), CAIRO_FORMAT_RGB24, width, height, static_cast<int>(image.bytesPerLine()));
    cairo_t* cairo = cairo_create(surface);
    // Crisp lines in the window's own colours, as the other windows draw.
    cairo_set_antialias(cairo, CAIRO_ANTIALIAS_NONE);
    raster::picture::CairoPainter cairoPainter(cairo);
    raster::picture::Painter& painter = cairoPainter;
    const report::report_plot::Style style = report::report_plot::darkStyle();
    const report::report_plot::AccuracyLayout l =
        report::report_plot::accuracyLayout(width, height, tracker(), zoom_, gauges_);
    report::report_plot::drawAccuracy(painter, width, height, tracker(), "Gauge accuracy", style,
                                      zoom_, trueCell_, gauges_);

    // The readout at the block end nearest the pointer.
    const std::vector<Sample>& samples = tracker().samples();
    // The pointer is kept as a time, not a pixel, so after a zoom it may lie outside the shown
    // part; then no readout is drawn and readout_ stays empty.
    if (cursorS_ && !samples.empty() && *cursorS_ >= l.fromS && *cursorS_ <= l.toS) {
      const auto after = std::lower_bound(
          samples.begin(), samples.end(), *cursorS_,
          [](const Sample& s, long double t) { return static_cast<long double>(s.timeS) < t; });
      // Relies on samples being in time order. With block ends at 600 and 1200 s, a pointer at 850
      // s finds 1200 first, but 600 is nearer (250 against 350) and is taken; at 900 s, a tie, the
      // later one stays.
      auto nearest = after == samples.end() ? after - 1 : after;
      if (after != samples.begin() && after != samples.end() &&
          *cursorS_ - (after - 1)->timeS < after->timeS - *cursorS_)
        nearest = after - 1;
      // The inverse of timeAt, so the line stands on the block end and not under the pointer.
      const double x =
          l.left +
          static_cast<double>((nearest->timeS - l.fromS) / (l.toS - l.fromS)) * (l.right - l.left);
      painter.polyline({{x, l.top}, {x, l.bottom}}, style.text, 1, true);
      readout_ = report::report_plot::spanText(nearest->timeS) + ": true " +
                 fixedText(nearest->trueSocPct, 2, ".") + " %, gauge " +
                 fixedText(nearest->gaugeSocPct, 2, ".") + " %, error " +
                 signedText(nearest->errorPct, 3) + " points";
      // The box is measured from the text and blanks the plot behind it, leaving 4 pixels on
      // either side: it ends at right - 4, the text at right - 8.
      const double textWidth = raster::picture::textWidth(readout_, {12, false});
      painter.fillRect(l.right - textWidth - 12, l.top + 4, textWidth + 8, 18, style.background);
      painter.text(l.right - 8, l.top + 17, readout_, {12, false}, style.text,
                   raster::picture::Anchor::End);
    }
    cairo_destroy(cairo);
    // Drawing that Cairo still holds back must reach the pixels before the loop below changes them
    // directly.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    // Cairo leaves the unused byte of each pixel as it likes; the image's
    // format wants it opaque.
    for (int y = 0; y < height; ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < width; ++x) row[x] |= 0xFF000000u;
    }
  });
  canvas().flush();
}

// Only records the time; the caller redraws. A position off the plots clears the readout.
void AccuracyWindow::readOutAt(QPointF position) {
  const report::report_plot::AccuracyLayout l = report::report_plot::accuracyLayout(
      image().width(), pictureHeight(), tracker(), zoom_, gauges_);
  const bool onPlots = position.x() >= l.left && position.x() <= l.right && position.y() >= l.top &&
                       position.y() <= l.bottom;
  cursorS_.reset();
  if (onPlots) cursorS_ = timeAt(position.x());
}

void AccuracyWindow::wheelEvent(QWheelEvent* event) {
  platform::guarded([&] {
    const report::report_plot::TimeWindow shown = shownTime();
    const long double at = timeAt(event->position().x());
    // One notch (120) zooms in or out by a quarter.
    const long double factor = std::pow(1.25L, -event->angleDelta().y() / 120.0L);
    const long double lastS =
        tracker().samples().empty()
            ? 1
            : std::max(1.0L, static_cast<long double>(tracker().samples().back().timeS));
    long double span = std::clamp((shown.toS - shown.fromS) * factor, kShortestSpanS, lastS);
    // Keeps the time under the pointer in place. With 0 to 3600 s shown, the pointer at 900 s and
    // one notch in (factor 0.8), the span becomes 2880 and the start 900 - 900 * 0.8 = 180: 900 s
    // is still a quarter of the way across. The clamp then holds the part within the run.
    long double from = at - (at - shown.fromS) * (span / (shown.toS - shown.fromS));
    from = std::clamp(from, 0.0L, std::max(0.0L, lastS - span));
    // The whole run is held as no zoom: a stored window would stay put as the run grows, and would
    // let a drag begin to act.
    if (span >= lastS)
      zoom_.reset();
    else
      zoom_ = report::report_plot::TimeWindow{from, from + span};
    readOutAt(event->position());
    redraw();
  });
  event->accept();
}

void AccuracyWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragFromX_ = event->position().x();
}

void AccuracyWindow::mouseMoveEvent(QMouseEvent* event) {
  platform::guarded([&] {
    // Without a zoom there is nothing to move. The button is checked too, so a leftover start
    // cannot drag once it is up.
    if (dragFromX_ && zoom_ && (event->buttons() & Qt::LeftButton)) {
      // Dragging moves the shown part with the pointer.
      const long double shift = timeAt(*dragFromX_) - timeAt(event->position().x());
      // The span is kept and only the start moves: with 1000 to 1600 s shown, dragging right by a
      // tenth of the plot shifts by -60 s, to 940 to 1540 s.
      const long double span = zoom_->toS - zoom_->fromS;
      const long double lastS = tracker().samples().empty()
                                    ? span
                                    : static_cast<long double>(tracker().samples().back().timeS);
      const long double from = std::clamp(zoom_->fromS + shift, 0.0L, std::max(0.0L, lastS - span));
      zoom_ = report::report_plot::TimeWindow{from, from + span};
      // The next move is measured from here, since timeAt now answers for the moved window;
      // keeping the old start would count this shift again.
      dragFromX_ = event->position().x();
    }
    readOutAt(event->position());
    redraw();
  });
}

void AccuracyWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragFromX_.reset();
}

// Qt's own handler would pass this on as a press; not calling it means that a double click starts
// no drag.
void AccuracyWindow::mouseDoubleClickEvent(QMouseEvent*) {
  platform::guarded([&] {
    zoom_.reset();
    redraw();
  });
}

// Takes the readout away with the pointer; the zoom stays.
void AccuracyWindow::leaveEvent(QEvent* event) {
  CanvasWindow::leaveEvent(event);
  platform::guarded([&] {
    cursorS_.reset();
    redraw();
  });
}

void AccuracyWindow::showEvent(QShowEvent* event) {
  CanvasWindow::showEvent(event);
  redraw();
}

// The table is in no layout, so it is redraw that also fits it to the new size.
void AccuracyWindow::resizeEvent(QResizeEvent* event) {
  CanvasWindow::resizeEvent(event);
  redraw();
}

}  // namespace gui::accuracy_window
