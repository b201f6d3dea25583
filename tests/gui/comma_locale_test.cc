// The desktop program under a German locale, whose decimal separator is a
// comma, as a user there meets it: every default number shows a comma, the
// first run, plot and fit work with the untouched boxes and give the same
// bits as with a point, typed comma texts are read, a point text is refused
// with the conversion message, and the numbers the program writes into
// boxes take the comma.
//
// This program runs under de_DE.UTF-8 (set by the tests' main); where that
// locale is not generated, every test skips.
#include <QLineEdit>
#include <QListWidget>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "core/model/settings.h"
#include "core/plots/sdcp.h"
#include "core/text/numtext.h"
#include "gui/approxSD.h"
#include "gui/point_grid.h"
#include "gui/term.h"
#include "gui_fixture.h"
#include "support/recording_canvas.h"
#include "support/test_host.h"

namespace {

using model::settings::Key;

bool sameBits(long double a, long double b) {
  return std::memcmp(&a, &b, 10) == 0;
}

void clickButton(QPushButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

std::string pointForm(std::string text) {
  for (char& c : text)
    if (c == ',') c = '.';
  return text;
}

// Every edit box of the control window, the gauge-hardware window and the
// approximation dialog that has a row in the settings table.
std::vector<QLineEdit*> settingBoxes() {
  std::vector<QLineEdit*> boxes;
  for (QWidget* parent :
       {static_cast<QWidget*>(gui::app::controls_w->clientArea),
        gui::app::controls_w->gaugeHardware, static_cast<QWidget*>(gui::app::ApproximateSDForm)})
    for (QLineEdit* box : parent->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
      if (model::settings::find(box->objectName().toStdString())) boxes.push_back(box);
  return boxes;
}

}  // namespace

class CommaLocaleTest : public GuiTest {
 protected:
  void SetUp() override {
    // Qt knows the German separator without the C library's locale files;
    // the program under a real German desktop has both.
    const char* cLocale = std::setlocale(LC_NUMERIC, nullptr);
    if (!cLocale || std::strncmp(cLocale, "de_DE", 5) != 0 ||
        gui::platform::decimalSeparator() != ",")
      GTEST_SKIP() << "the de_DE.UTF-8 locale is not generated here (C library locale '"
                   << (cLocale ? cLocale : "") << "', separator '"
                   << gui::platform::decimalSeparator() << "')";
    GuiTest::SetUp();
  }

  static gui::approxSD::TApproximateSDForm& dialog() { return *gui::app::ApproximateSDForm; }

  // The same run headless, with the point forms and a point separator.
  static testing_support::TestHost pointRun(const std::string& loadDCbias) {
    gui::app::model() = model::engine::Model{};
    testing_support::TestHost host(gui::app::model());
    host.texts["inpsLoadDCbias"] = loadDCbias;
    model::run::btnSimulClick(gui::app::model(), host);
    return host;
  }
};

TEST_F(CommaLocaleTest, EveryDefaultNumberShowsTheLocalesSeparator) {
  click(controls().btnApproximate);
  const std::vector<QLineEdit*> boxes = settingBoxes();
  // Every edit box of the settings table is found in one of the windows.
  std::size_t editBoxes = 0;
  for (const model::settings::Setting& s : model::settings::kSettings)
    editBoxes += s.kind == model::settings::Kind::EditBox ? 1 : 0;
  ASSERT_EQ(boxes.size(), editBoxes);
  for (QLineEdit* box : boxes) {
    const Key key = *model::settings::find(box->objectName().toStdString());
    SCOPED_TRACE(box->objectName().toStdString());
    EXPECT_EQ(box->text().toStdString(), model::settings::defaultText(key, ","));
    EXPECT_FALSE(box->text().contains('.'));
    EXPECT_NO_THROW(gui::platform::textValue(box->text()));
  }
  for (QLineEdit* box : {dialog().inpTestQt, dialog().inpTestQtemp})
    EXPECT_NO_THROW(gui::platform::textValue(box->text())) << box->objectName().toStdString();
  for (int row = 1; row < gui::approxSD::PointGrid::kRows; ++row)
    for (int column = 0; column < gui::approxSD::PointGrid::kColumns; ++column)
      EXPECT_NO_THROW(gui::platform::textValue(dialog().inpXYset->cellText(column, row)))
          << "row " << row << " column " << column;
}

TEST_F(CommaLocaleTest, FirstRunWithTheDefaultsGivesThePointLocalesBits) {
  const testing_support::TestHost reference =
      pointRun(std::string(model::settings::row(Key::inpsLoadDCbias).defaultText));
  const model::engine::State expected = gui::app::model().state;
  ASSERT_TRUE(reference.messages.empty());

  gui::app::model() = model::engine::Model{};
  click(controls().btnSimul);
  QCoreApplication::processEvents();

  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(sameBits(gui::app::model().state.simTime, expected.simTime));
  EXPECT_TRUE(sameBits(gui::app::model().state.learnedOfs, expected.learnedOfs));
  EXPECT_EQ(gui::app::model().state.ggOfs, expected.ggOfs);
  EXPECT_EQ(terminalListing(), model::engine::statusLines(expected, ","));
  // The learned offset is written back in the comma form.
  const std::string ofs = controls().inpsOfs->text().toStdString();
  EXPECT_EQ(ofs, text::numtext::numberText(expected.learnedOfs, ","));
  EXPECT_NE(ofs.find(','), std::string::npos);
  EXPECT_EQ(pointForm(ofs), reference.texts.at("inpsOfs"));
}

TEST_F(CommaLocaleTest, TypedCommaTextsRunAsTheirPointForms) {
  // About 5 CA of load: the cell empties in the first block.
  const testing_support::TestHost reference = pointRun("4999.5");
  const model::engine::State expected = gui::app::model().state;

  gui::app::model() = model::engine::Model{};
  controls().inpsLoadDCbias->clear();
  QTest::keyClicks(controls().inpsLoadDCbias, "4999,5");
  ASSERT_EQ(controls().inpsLoadDCbias->text(), "4999,5");
  click(controls().btnSimul);
  QCoreApplication::processEvents();

  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(sameBits(gui::app::model().state.simTime, expected.simTime));
  EXPECT_TRUE(sameBits(gui::app::model().state.learnedOfs, expected.learnedOfs));
  EXPECT_EQ(terminalListing(), model::engine::statusLines(expected, ","));
  EXPECT_EQ(pointForm(controls().inpsOfs->text().toStdString()), reference.texts.at("inpsOfs"));
}

TEST_F(CommaLocaleTest, FirstPlotWithTheDefaultsDrawsAsWithPoints) {
  click(controls().btnPlotSelfDis);
  QCoreApplication::processEvents();
  EXPECT_TRUE(messages.empty());
  const auto pointValue = [](Key key) {
    return text::numtext::textToNumber(model::settings::row(key).defaultText, ".");
  };
  EXPECT_TRUE(sameBits(gui::app::model().state.sdk, pointValue(Key::inpk)));
  EXPECT_TRUE(sameBits(gui::app::model().state.sdKb, pointValue(Key::inpKb)));
  EXPECT_TRUE(sameBits(gui::app::model().state.dischTime, pointValue(Key::inpDischTime)));

  // The drawing from the window's texts and the comma against the one from
  // the table's point texts: the same calls, the labels apart from the
  // separator.
  const auto draw = [](const plots::sdcp::EditText& editText, std::string_view separator) {
    gui::app::model() = model::engine::Model{};
    testing_support::RecordingCanvas canvas(680, 440);
    plots::sdcp::formPaint(canvas, gui::app::model().state, editText, separator);
    return canvas.calls();
  };
  const auto commaCalls = draw([](Key key) { return controls().editText(key); }, ",");
  const auto pointCalls =
      draw([](Key key) { return std::string(model::settings::row(key).defaultText); }, ".");
  ASSERT_EQ(commaCalls.size(), pointCalls.size());
  for (std::size_t i = 0; i < commaCalls.size(); ++i) {
    testing_support::RecordingCanvas::Call call = commaCalls[i];
    call.text = pointForm(call.text);
    EXPECT_EQ(call, pointCalls[i]) << "call " << i;
  }
}

TEST_F(CommaLocaleTest, FirstFitWithTheDefaultsWritesItsResultsWithCommas) {
  click(controls().btnApproximate);
  click(dialog().btnApprox);

  EXPECT_EQ(messages, std::vector<std::string>{"Approximation successfully done"});
  // The default fit's results, as the point locale shows them: K 3400,
  // k 0.06310565, ofs 0.423220635.
  EXPECT_EQ(controls().inpKb->text(), "3400");
  EXPECT_EQ(controls().inpk->text(), "0,06310565");
  EXPECT_EQ(controls().inpSelfDischarge->text(), "0,423220635");
  EXPECT_EQ(controls().inpk->text().toStdString(),
            text::numtext::numberText(gui::app::model().state.sdk, ","));
}

// A point text is no number under a comma locale: the conversion accepts
// only the locale's separator, so "1.5" is refused with the message, not
// read as 15 or 1. The box that holds it gets the focus, its text selected.
struct PointTextCase {
  const char* name;
  QLineEdit* (*box)();
  void (*act)();
};

const PointTextCase kPointTextCases[] = {
    {"run reads the load's DC bias", [] { return gui::app::controls_w->inpsLoadDCbias; },
     [] { clickButton(gui::app::controls_w->btnSimul); }},
    {"plot reads k", [] { return gui::app::controls_w->inpk; },
     [] { clickButton(gui::app::controls_w->btnPlotSelfDis); }},
    {"fit reads the maximum error", [] { return gui::app::ApproximateSDForm->inpMaxApproxErr; },
     [] { clickButton(gui::app::ApproximateSDForm->btnApprox); }},
};

TEST_F(CommaLocaleTest, APointTextIsRefusedAndItsBoxSelected) {
  for (const PointTextCase& c : kPointTextCases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    click(controls().btnApproximate);
    QLineEdit* box = c.box();
    const QString before = box->text();
    box->setText("1.5");
    c.act();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages, std::vector<std::string>{conversionMessage("1.5")});
    EXPECT_EQ(box->window()->focusWidget(), box);
    EXPECT_EQ(box->selectedText(), "1.5");
    box->setText(before);
  }
}
