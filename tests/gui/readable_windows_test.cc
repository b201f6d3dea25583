// What a user reads in the windows: listing lines whole in the terminal,
// the leading digits of long numbers in narrow boxes, captions not cut off
// nor overlapping, the run's progress and end in the status line, and the
// box that holds a text that failed to convert focused and selected.
//
// Widths are measured with the fonts the widgets actually use, whatever is
// installed; nothing here depends on how a font renders.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <string>
#include <vector>

#include "core/text/numtext.h"
#include "gui/approxSD.h"
#include "gui/point_grid.h"
#include "gui/term.h"
#include "gui_fixture.h"

namespace {

void clickButton(QPushButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

// Figures as long as the listing can show: negative, fifteen digits, an
// exponent of two or three digits, or fixed notation with leading zeros.
const long double kLongFigures[] = {-1.23456789012345E-123L, -9.87654321098765E-21L,
                                    -0.000987654321098765L, -98765432109876.5L};

// The engine's state with every listed figure at `value`.
model::engine::State stateWithFigures(long double value, bool subtractedToo) {
  model::engine::State s = gui::app::model().state;
  s.fullCharge = s.temperature = s.current = s.simTime = value;
  s.learnBuffer = static_cast<float>(value);
  if (subtractedToo) {
    s.dischargedCharge = s.selfDischarge = s.trickleCharge = value;
    s.ggDischarged = s.ggSelfDischarge = static_cast<float>(value);
  }
  return s;
}

// The room the list box gives an item's text: its viewport less the
// style's text margins either side.
int listingRoom() {
  QListWidget* list = gui::app::terminal->vlist;
  const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
  return list->viewport()->width() - 2 * margin;
}

void expectListingWhole(const std::string& when) {
  SCOPED_TRACE(when);
  QListWidget* list = gui::app::terminal->vlist;
  const QFontMetrics metrics(list->font());
  ASSERT_GT(list->count(), 0);
  for (int row = 0; row < list->count(); ++row) {
    const QString text = list->item(row)->text();
    EXPECT_LE(metrics.horizontalAdvance(text), listingRoom()) << text.toStdString();
    EXPECT_LE(metrics.height(), list->visualItemRect(list->item(row)).height())
        << text.toStdString();
  }
}

}  // namespace

class ReadableWindowsTest : public GuiTest {
 protected:
  static gui::approxSD::TApproximateSDForm& dialog() { return *gui::app::ApproximateSDForm; }
};

// ---- The terminal ----------------------------------------------------------------

TEST_F(ReadableWindowsTest, TerminalShowsEveryListingLineWhole) {
  ASSERT_TRUE(gui::app::terminal->isVisible());
  expectListingWhole("at start");

  // A heavy run to an empty cell: large charges, negative figures.
  controls().inpsLoadDCbias->setText("5000");
  click(controls().btnSimul);
  QCoreApplication::processEvents();
  ASSERT_TRUE(messages.empty());
  expectListingWhole("after a heavy run");

  for (const long double figure : kLongFigures)
    for (const bool subtractedToo : {false, true}) {
      gui::app::model().state = stateWithFigures(figure, subtractedToo);
      gui::app::terminal->showStatus();
      expectListingWhole(text::numtext::numberText(figure) + (subtractedToo ? " everywhere" : ""));
    }
}

// Whatever face stands in for the design's, the fitted size shows the
// longest lines whole in the room the terminal gives them, and keeps the
// design size where that already fits.
TEST_F(ReadableWindowsTest, EveryInstalledFaceIsFittedToTheTerminal) {
  const int cell = gui::platform::scaled(18);
  const int room = listingRoom();
  std::vector<std::string> lines;
  for (const long double figure : kLongFigures)
    for (const bool subtractedToo : {false, true})
      for (const std::string& line :
           model::engine::statusLines(stateWithFigures(figure, subtractedToo), "."))
        lines.push_back(line);

  QStringList families = QFontDatabase::families();
  families << gui::app::terminal->vlist->font().family();
  for (const QString& family : families) {
    SCOPED_TRACE(family.toStdString());
    QFont design(family);
    design.setPixelSize(cell);
    const QFont fitted = gui::term::fitListingFont(design, cell, room, ".");
    const QFontMetrics metrics(fitted);
    if (fitted.pixelSize() > gui::term::kSmallestListingPixels) {
      EXPECT_LE(metrics.height(), cell);
      for (const std::string& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(line)), room) << line;
    }
    // Not made smaller than needed: three pixels more (still within the
    // cell's design size) would cut a line or the cell. The fitting
    // measures a slightly longer worst case than these lines, hence not one.
    if (fitted.pixelSize() + 3 <= cell) {
      QFont larger = fitted;
      larger.setPixelSize(fitted.pixelSize() + 3);
      const QFontMetrics largerMetrics(larger);
      bool fits = largerMetrics.height() <= cell;
      for (const std::string& line : lines)
        fits = fits && largerMetrics.horizontalAdvance(QString::fromStdString(line)) <= room;
      EXPECT_FALSE(fits) << "fitted at " << fitted.pixelSize() << " px";
    }
  }
}

// ---- Long numbers in narrow boxes ---------------------------------------------------

TEST_F(ReadableWindowsTest, WrittenNumbersShowTheirLeadingDigitsAndWholeInTheTip) {
  // The learned offset after a run to an empty cell.
  controls().inpsLoadDCbias->setText("5000");
  click(controls().btnSimul);
  // The fitted parameters.
  click(controls().btnApproximate);
  click(dialog().btnApprox);
  ASSERT_EQ(messages, std::vector<std::string>{"Approximation successfully done"});

  for (QLineEdit* box :
       {controls().inpsOfs, controls().inpk, controls().inpSelfDischarge, controls().inpKb}) {
    SCOPED_TRACE(box->objectName().toStdString());
    EXPECT_EQ(box->cursorPosition(), 0);
    // The whole text first; what the box means follows.
    EXPECT_EQ(box->toolTip().section('\n', 0, 0), box->text());
  }
  // The offset's text is longer than its box shows, so where the cursor
  // stands decides which digits are seen.
  QLineEdit* ofs = controls().inpsOfs;
  EXPECT_GT(QFontMetrics(ofs->font()).horizontalAdvance(ofs->text()), ofs->width() / 2);
  // A typed text is the tip too.
  ofs->setText("0.5");
  EXPECT_EQ(ofs->toolTip().section('\n', 0, 0), "0.5");
}

// ---- Captions -----------------------------------------------------------------------------

struct CaptionWindow {
  const char* name;
  QWidget* (*window)();
};

const CaptionWindow kCaptionWindows[] = {
    {"control window", [] { return gui::app::controls_w->clientArea; }},
    {"gauge hardware", [] { return gui::app::controls_w->gaugeHardware; }},
    {"approximation dialog", [] { return static_cast<QWidget*>(gui::app::ApproximateSDForm); }},
};

// The width a caption's text needs in its widget.
int neededWidth(QWidget* widget) {
  const QFontMetrics metrics(widget->font());
  QStyle* style = widget->style();
  if (auto* box = qobject_cast<QCheckBox*>(widget))
    return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
           style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box) +
           metrics.horizontalAdvance(box->text());
  if (auto* button = qobject_cast<QPushButton*>(widget))
    return metrics.horizontalAdvance(button->text()) +
           2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
  auto* label = qobject_cast<QLabel*>(widget);
  int widest = 0;
  for (const QString& line : label->text().split('\n'))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest + 2 * label->margin();
}

TEST_F(ReadableWindowsTest, NoCaptionIsCutOff) {
  click(controls().btnApproximate);
  gui::platform::showWindow(controls().gaugeHardware);
  QCoreApplication::processEvents();
  for (const CaptionWindow& w : kCaptionWindows) {
    for (QWidget* widget : w.window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!qobject_cast<QLabel*>(widget) && !qobject_cast<QAbstractButton*>(widget)) continue;
      if (!widget->isVisible()) continue;
      SCOPED_TRACE(std::string(w.name) + ": " + widget->objectName().toStdString());
      EXPECT_LE(neededWidth(widget), widget->contentsRect().width());
      // The caption's glyphs, drawn centred on the font's height, lie
      // inside the widget from top to bottom.
      const QFontMetrics metrics(widget->font());
      const QString text = qobject_cast<QLabel*>(widget)
                               ? qobject_cast<QLabel*>(widget)->text()
                               : qobject_cast<QAbstractButton*>(widget)->text();
      // (A text of several lines is laid out by its window's form layout.)
      if (!text.contains('\n')) {
        const int fontTop = (widget->contentsRect().height() - metrics.height()) / 2;
        const QRect glyphs = metrics.tightBoundingRect(text);
        EXPECT_GE(fontTop + metrics.ascent() + glyphs.top(), 0);
        EXPECT_LE(fontTop + metrics.ascent() + glyphs.bottom(), widget->contentsRect().height());
      }
    }
  }
  // The grid's headings.
  gui::approxSD::PointGrid& grid = *dialog().inpXYset;
  const QFontMetrics metrics(grid.horizontalHeader()->font());
  const int margin = grid.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &grid);
  for (int column = 0; column < gui::approxSD::PointGrid::kColumns; ++column) {
    SCOPED_TRACE(grid.cellText(column, 0).toStdString());
    EXPECT_LE(metrics.horizontalAdvance(grid.cellText(column, 0)) + 2 * margin,
              grid.horizontalHeader()->sectionSize(column));
  }
  // All three columns in view, side by side.
  EXPECT_LE(grid.horizontalHeader()->length(), grid.viewport()->width());
}

TEST_F(ReadableWindowsTest, ControlsKeepTheirPlacesAndDoNotOverlap) {
  for (QWidget* area : {controls().clientArea, static_cast<QWidget*>(&dialog())}) {
    QList<QWidget*> controlsHere;
    for (QWidget* child : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!child->isWindow()) controlsHere.push_back(child);
    for (qsizetype i = 0; i < controlsHere.size(); ++i)
      for (qsizetype j = i + 1; j < controlsHere.size(); ++j) {
        const QWidget* a = controlsHere[i];
        const QWidget* b = controlsHere[j];
        EXPECT_FALSE(a->geometry().intersects(b->geometry()))
            << a->objectName().toStdString() << " and " << b->objectName().toStdString();
      }
  }
  // The check boxes, widened or not, stand at their design places.
  const struct {
    QCheckBox* box;
    QPoint design;
  } places[] = {{controls().inpsSchmitt, {8, 344}},
                {controls().chkRandomFreq, {232, 368}},
                {controls().M_Efficiency, {232, 392}},
                {controls().M_ADC, {232, 416}}};
  for (const auto& place : places)
    EXPECT_EQ(place.box->pos(), gui::platform::scaled(place.design))
        << place.box->objectName().toStdString();
}

// ---- The status line ------------------------------------------------------------------

TEST_F(ReadableWindowsTest, StatusLineFollowsARunAndSaysHowItEnded) {
  QStatusBar* status = controls().statusLine;
  std::vector<QString> whileRunning;
  int pump = 0;
  gui::platform::setPumpHook([&] {
    ++pump;
    whileRunning.push_back(status->currentMessage());
    if (pump == 300) click(controls().btnSimStop);
  });
  click(controls().btnSimul);
  gui::platform::setPumpHook({});

  ASSERT_FALSE(whileRunning.empty());
  const double endDays = static_cast<double>(gui::app::model().state.simTime / 86400);
  double lastShown = -1;
  for (const QString& message : whileRunning) {
    ASSERT_TRUE(message.startsWith("Running: ")) << message.toStdString();
    const QString figure = message.section(' ', 1, 1);
    bool ok = false;
    const double days = figure.toDouble(&ok);
    ASSERT_TRUE(ok) << message.toStdString();
    EXPECT_GE(days, lastShown);  // it only goes forward
    EXPECT_LE(days, endDays + 0.05);
    lastShown = days;
  }
  // How often the figure moved depends on the machine's speed (it follows
  // the graph's repaints): only its direction and bounds are checked.
  EXPECT_EQ(status->currentMessage(),
            QString("Stopped after %1 days").arg(QString::number(endDays, 'f', 1)));

  // Run to the end: the cell is empty.
  controls().inpsLoadDCbias->setText("5000");
  click(controls().btnSimul);
  // Then what the learned offset changed for the next run.
  EXPECT_EQ(status->currentMessage(),
            QString("Cell empty after %1 days; self-discharge ofs is now %2 (was 0.401157): the "
                    "next run starts from it")
                .arg(QString::number(static_cast<double>(gui::app::model().state.simTime / 86400),
                                     'f', 1),
                     controls().inpsOfs->text()));

  // A setting that is no number: the run never started.
  controls().inpsTempDC->setText("warm");
  click(controls().btnSimul);
  EXPECT_EQ(status->currentMessage(),
            QString::fromStdString("The run did not start: " + conversionMessage("warm")));
}

// ---- A text that fails to convert ------------------------------------------------------

struct BadTextCase {
  const char* name;
  QLineEdit* (*box)();
  void (*act)();
};

const BadTextCase kBadTextCases[] = {
    {"a run reads the trickle current", [] { return gui::app::controls_w->inpsTrickleCurr; },
     [] { clickButton(gui::app::controls_w->btnSimul); }},
    {"a run reads the offset after the others", [] { return gui::app::controls_w->inpsOfs; },
     [] { clickButton(gui::app::controls_w->btnSimul); }},
    {"the plot reads the spread", [] { return gui::app::controls_w->inpSelDisSpread; },
     [] { clickButton(gui::app::controls_w->btnPlotSelfDis); }},
    {"the plot's span reads itself when changed", [] { return gui::app::controls_w->inpDischTime; },
     [] {}},
    {"a run reads the converter's gain from the hidden hardware window",
     [] { return gui::app::controls_w->adcGainPct; },
     [] { clickButton(gui::app::controls_w->btnSimul); }},
    {"the fit reads the maximum error", [] { return gui::app::ApproximateSDForm->inpMaxApproxErr; },
     [] { clickButton(gui::app::ApproximateSDForm->btnApprox); }},
    {"the cycle count reads the accuracy when changed",
     [] { return gui::app::ApproximateSDForm->inpApproxAccuracy; }, [] {}},
};

TEST_F(ReadableWindowsTest, TheBoxHoldingABadTextGetsTheFocusWithItsTextSelected) {
  for (const BadTextCase& c : kBadTextCases) {
    SCOPED_TRACE(c.name);
    click(controls().btnApproximate);
    controls().gaugeHardware->hide();
    controls().btnSimul->setFocus();
    messages.clear();
    QLineEdit* box = c.box();
    const QString before = box->text();
    box->setText("x7");
    c.act();
    QCoreApplication::processEvents();
    // The message is the conversion's, word for word.
    EXPECT_EQ(messages, std::vector<std::string>{conversionMessage("x7")});
    EXPECT_TRUE(box->window()->isVisible());
    EXPECT_EQ(box->window()->focusWidget(), box);
    EXPECT_EQ(box->selectedText(), "x7");
    box->setText(before);
    messages.clear();
  }
}

TEST_F(ReadableWindowsTest, TheGridCellHoldingABadTextBecomesTheSelectedCurrentCell) {
  click(controls().btnApproximate);
  gui::approxSD::PointGrid& grid = *dialog().inpXYset;
  grid.setCellText(1, 5, "ten");
  click(dialog().btnApprox);
  EXPECT_EQ(messages, std::vector<std::string>{conversionMessage("ten")});
  // Point row 5 is the table's row 4.
  EXPECT_EQ(grid.currentRow(), 4);
  EXPECT_EQ(grid.currentColumn(), 1);
  EXPECT_TRUE(grid.item(4, 1)->isSelected());
  EXPECT_EQ(dialog().focusWidget(), &grid);
}
