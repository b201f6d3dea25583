// Hostile texts in every edit box and grid cell that an action reads: each
// text is either refused with the conversion message or taken at the value
// the conversion gives, and a refusal abandons the action at that read with
// everything read before it stored and everything after it untouched.
//
// The table lists each action with its reads in the order the action makes
// them, and what each read stores into the engine. Each text read of each
// action is a row of its own (named by the action and the box or cell), which
// puts every hostile text into that read in turn.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/numeric/numeric.h"
#include "core/text/numtext.h"
#include "gui/approxSD.h"
#include "gui/point_grid.h"
#include "gui_fixture.h"
#include "support/row_name.h"

namespace {

using numeric::Ext;

// What the box's own change handler does with a text, before any action.
enum class OnChange { Nothing, Converts, ConvertsUnlessEmpty };

// One read of an action: a text (an edit box or a grid cell) or a check box,
// and the engine variable it stores into, if any.
struct Read {
  QString name;             // the edit box's or check box's name; empty for a grid cell
  int row = 0, column = 0;  // the grid cell, rows 1 to 20
  QString baseline;         // its text while another read is under test
  OnChange onChange = OnChange::Nothing;
  // The engine variable written, widened to extended; empty for a read kept
  // in a local of the handler.
  std::function<long double()> stored;
  std::function<void(long double)> preset;
  // The value stored for a converted text; raises a floating-point error
  // where the conversion of the value itself fails.
  std::function<long double(Ext)> store;
  long double sentinel = 777;  // preset before the action; tells "untouched"
  bool isText = true;
};

template <typename T>
Read engineRead(QString name, QString baseline, T model::engine::State::*member,
                std::function<long double(Ext)> store, OnChange onChange = OnChange::Nothing) {
  Read read;
  read.name = std::move(name);
  read.baseline = std::move(baseline);
  read.onChange = onChange;
  read.stored = [member] { return static_cast<long double>(gui::app::model().state.*member); };
  read.preset = [member](long double v) { gui::app::model().state.*member = static_cast<T>(v); };
  read.store = std::move(store);
  return read;
}

Read localRead(QString name, QString baseline, OnChange onChange = OnChange::Nothing) {
  Read read;
  read.name = std::move(name);
  read.baseline = std::move(baseline);
  read.onChange = onChange;
  return read;
}

Read checkBoxRead(QString name, bool model::engine::State::*member, bool checked) {
  Read read = engineRead(std::move(name), {}, member, [checked](Ext) { return checked; });
  read.sentinel = !checked;
  read.isText = false;
  return read;
}

Read cellRead(int row, int column, const char* text, double model::engine::XYPoint::*member) {
  Read read;
  read.row = row;
  read.column = column;
  read.baseline = text;
  const auto index = static_cast<std::size_t>(row - 1);
  read.stored = [index, member] { return gui::app::model().state.xySet[index].*member; };
  read.preset = [index, member](long double v) {
    gui::app::model().state.xySet[index].*member = static_cast<double>(v);
  };
  read.store = [](Ext x) { return numeric::toDouble(x); };
  return read;
}

long double same(Ext x) {
  return x.value();
}

struct Action {
  const char* name;
  // Sets the action going once the text is in place; empty where typing the
  // text is the action (a change handler).
  std::function<void()> trigger;
  bool triggerSkipsEmpty = false;  // the triggered handler stops at an empty text
  // What only a completed action changes, as text.
  std::function<std::string()> outcome;
  std::vector<Read> reads;  // in the order the action makes them
};

gui::ctrls::Tcontrols_w& controls() {
  return *gui::app::controls_w;
}
gui::approxSD::TApproximateSDForm& dialog() {
  return *gui::app::ApproximateSDForm;
}

QLineEdit* edit(const QString& name) {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* found = window->findChild<QLineEdit*>(name)) return found;
  return nullptr;
}

void putText(const Read& read, const QString& text) {
  if (!read.isText) return;
  if (read.name.isEmpty()) {
    dialog().inpXYset->setCellText(read.column, read.row, text);
  } else {
    edit(read.name)->setText(text);
  }
}

// The value of a read's baseline text; a check box's read ignores it.
Ext textValueOf(const Read& read) {
  if (!read.isText) return 0;
  return text::numtext::textToNumber(read.baseline.toStdString(),
                                     gui::platform::decimalSeparator());
}

std::string bitsText(long double v) {
  return text::numtext::numberText(v);
}

// The grid's default points (rows 1 to 7; the rest are neutral 0, 0, 100),
// read row by row in the order percent, days, temperature.
std::vector<Read> gridReads() {
  const char* const points[7][3] = {{"45", "25", "80"}, {"45", "50", "60"},  {"45", "100", "30"},
                                    {"0", "0", "100"},  {"25", "150", "70"}, {"25", "100", "78"},
                                    {"25", "50", "90"}};
  std::vector<Read> reads;
  for (int row = 1; row <= 20; ++row) {
    const auto& cells = row <= 7 ? points[row - 1] : points[3];
    reads.push_back(cellRead(row, 2, cells[2], &model::engine::XYPoint::percent));
    reads.push_back(cellRead(row, 1, cells[1], &model::engine::XYPoint::days));
    reads.push_back(cellRead(row, 0, cells[0], &model::engine::XYPoint::temperature));
  }
  return reads;
}

std::vector<Action> actions() {
  using S = model::engine::State;
  const auto div1000 = [](Ext x) { return (x / 1000).value(); };
  std::vector<Action> list;

  list.push_back(
      {"run",
       [] { QTest::mouseClick(controls().btnSimul, Qt::LeftButton); },
       false,
       [] { return bitsText(gui::app::model().state.fullCharge); },
       {
           engineRead("inpsLoadPeriod", "100", &S::loadFreq,
                      [](Ext x) { return (Ext(1) / x).value(); }),
           engineRead("inpsLoadMag", "0", &S::loadMag, div1000),
           engineRead("inpsLoadDCbias", "0.01", &S::loadDCbias, div1000),
           engineRead("inpsTempFreq", "5", &S::tempFreq,
                      [](Ext x) { return (Ext(1) / (x * 60)).value(); }),
           engineRead("inpsTempMag", "10", &S::tempMag, same),
           engineRead("inpsTempDC", "50", &S::tempDC, same),
           checkBoxRead("inpsSchmitt", &S::schmitt, false),
           engineRead("inpsSchmittTh", "0.99", &S::schmittTh, div1000),
           engineRead("inpsTrickleCurr", "100", &S::trickleCurrent,
                      [](Ext x) { return (x / 1000000).value(); }),
           engineRead("inpsOfs", "0.401157", &S::ggOfs, [](Ext x) { return numeric::toSingle(x); }),
           engineRead("inpsDays", "50", &S::graphDays, same),
           engineRead("inpsRsense", "1", &S::rSense, same),
           checkBoxRead("chkRandomFreq", &S::randomTempFreq, true),
       }});

  list.push_back({"self-discharge plot",
                  [] { QTest::mouseClick(controls().btnPlotSelfDis, Qt::LeftButton); },
                  false,
                  [] { return bitsText(gui::app::model().state.sdOfsScale); },
                  {
                      localRead("inpSelDisSpread", "0.05"),
                      engineRead("inpSelfDischarge", "0.401157", &S::sdOfs, same),
                      engineRead("inpk", "0.06973", &S::sdk, same),
                      engineRead("inpKb", "4250", &S::sdKb, same),
                  }});

  list.push_back({"plot time span",
                  {},
                  false,
                  [] { return std::string(); },
                  {engineRead("inpDischTime", "200", &S::dischTime, same, OnChange::Converts)}});

  list.push_back({"cycle count",
                  {},
                  false,
                  [] { return dialog().lNoCycles->text().toStdString(); },
                  {
                      localRead("inpApproxFocus", "20", OnChange::ConvertsUnlessEmpty),
                      localRead("inpApproxAccuracy", "10", OnChange::ConvertsUnlessEmpty),
                  }});

  // A coarse grid (5 values per sweep) keeps every fit short.
  std::vector<Read> approxReads = gridReads();
  approxReads.push_back(localRead("inpApproxFocus", "20", OnChange::ConvertsUnlessEmpty));
  approxReads.push_back(localRead("inpApproxAccuracy", "10", OnChange::ConvertsUnlessEmpty));
  approxReads.push_back(localRead("inpMaxApproxErr", "0.05"));
  list.push_back({"approx.", [] { QTest::mouseClick(dialog().btnApprox, Qt::LeftButton); }, false,
                  [] {
                    return bitsText(gui::app::model().state.sdKb) + " " +
                           controls().inpKb->text().toStdString();
                  },
                  std::move(approxReads)});

  // inpTestQtemp has no change handler: the result is recomputed when the
  // days are typed again.
  list.push_back({"test field",
                  [] {
                    QLineEdit* days = dialog().inpTestQt;
                    const QString text = days->text();
                    days->clear();
                    days->setText(text);
                  },
                  true,
                  [] { return dialog().outQLabel->text().toStdString(); },
                  {
                      localRead("inpTestQt", "100", OnChange::ConvertsUnlessEmpty),
                      localRead("inpTestQtemp", "45"),
                  }});
  return list;
}

struct HostileText {
  const char* label;
  QString text;
  std::optional<long double> value;  // what the conversion gives; none: refused
};

std::vector<HostileText> hostileTexts() {
  const QString separator = QString::fromStdString(gui::platform::decimalSeparator());
  const QString wrongSeparator = separator == "." ? "," : ".";
  QString withNul = "1";
  withNul += QChar(0);
  withNul += "2";
  return {
      {"empty", "", std::nullopt},
      {"spaces", "   ", std::nullopt},
      {"lone minus", "-", std::nullopt},
      {"lone plus", " + ", std::nullopt},
      {"lone separator", separator, 0.0L},
      {"wrong separator", "1" + wrongSeparator + "5", std::nullopt},
      {"beyond the range", "1e5000", std::nullopt},
      {"beyond the negative range", "-1e5000", std::nullopt},
      {"below the smallest denormal", "1e-5000", 0.0L},
      {"NaN", "NaN", std::nullopt},
      {"infinity", "inf", std::nullopt},
      {"hexadecimal", "0x10", std::nullopt},
      {"5000 fraction digits", "0" + separator + QString(5000, '3'), 1.0L / 3},
      {"4000 integer digits", "1" + QString(3999, '0'), 1e3999L},
      {"Arabic-Indic digits", QString::fromUtf8("١٢"), std::nullopt},
      {"full-width digits", QString::fromUtf8("１２"), std::nullopt},
      {"letters", "abc", std::nullopt},
      {"NUL inside", withNul, std::nullopt},
  };
}

bool isConversionMessage(const std::string& message) {
  return message.find("is not a valid floating point value") != std::string::npos;
}

// A row: one text read of one action.
struct ReadRow {
  std::size_t action;
  std::size_t read;
  std::string name;
};

using testing_support::rowName;

void PrintTo(const ReadRow& row, std::ostream* os) { *os << row.name; }

std::vector<ReadRow> readRows() {
  std::vector<ReadRow> rows;
  const std::vector<Action> list = actions();
  for (std::size_t a = 0; a < list.size(); ++a)
    for (std::size_t r = 0; r < list[a].reads.size(); ++r) {
      const Read& read = list[a].reads[r];
      if (!read.isText) continue;
      const std::string box = read.name.isEmpty() ? "cell " + std::to_string(read.row) + " " +
                                                        std::to_string(read.column)
                                                  : read.name.toStdString();
      rows.push_back({a, r, rowName(std::string(list[a].name) + " " + box)});
    }
  return rows;
}

}  // namespace

class HostileInputTest : public GuiTest, public ::testing::WithParamInterface<ReadRow> {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    QTest::mouseClick(controls().btnApproximate, Qt::LeftButton);
    // A run that gets past its settings stops after its first block.
    gui::platform::setPumpHook([] { model::run::btnSimStopClick(gui::app::model()); });
  }
};

TEST_P(HostileInputTest, RefusesOrTakesEveryHostileTextAndKeepsEarlierValues) {
  const std::vector<Action> list = actions();
  const Action& action = list[GetParam().action];
  const std::size_t target = GetParam().read;
  const Read& tested = action.reads[target];
  for (const Read& read : action.reads) putText(read, read.baseline);
  for (const HostileText& hostile : hostileTexts()) {
    SCOPED_TRACE(hostile.label);
    gui::app::model() = model::engine::Model{};
    for (const Read& read : action.reads)
      if (read.preset) read.preset(read.sentinel);
    const std::string outcomeBefore = action.outcome();
    messages.clear();

    putText(tested, hostile.text);
    if (action.trigger) action.trigger();
    QCoreApplication::processEvents();

    const std::string refusal = conversionMessage(hostile.text.toStdString());
    const bool empty = hostile.text.isEmpty();
    if (!hostile.value) {
      // Refused: the message once for each handler that read the text, and
      // the action abandoned right there.
      std::vector<std::string> expected;
      if (tested.onChange == OnChange::Converts ||
          (tested.onChange == OnChange::ConvertsUnlessEmpty && !empty))
        expected.push_back(refusal);
      if (action.trigger && !(action.triggerSkipsEmpty && empty)) expected.push_back(refusal);
      EXPECT_EQ(messages, expected);
      EXPECT_EQ(action.outcome(), outcomeBefore);
      for (std::size_t i = 0; i < action.reads.size(); ++i) {
        const Read& read = action.reads[i];
        if (!read.stored) continue;
        const long double want = i < target ? read.store(textValueOf(read)) : read.sentinel;
        EXPECT_EQ(read.stored(), want) << "read " << i;
      }
    } else {
      // Taken: no conversion message, and the value stored as the read
      // stores it, unless storing it is itself a floating-point fault.
      for (const std::string& message : messages)
        EXPECT_FALSE(isConversionMessage(message)) << message;
      if (tested.stored) {
        try {
          EXPECT_EQ(tested.stored(), tested.store(*hostile.value));
        } catch (const numeric::FloatingPointError& fault) {
          EXPECT_EQ(tested.stored(), tested.sentinel);
          if (messages.empty())
            ADD_FAILURE() << "no message for " << fault.what();
          else
            EXPECT_EQ(messages.front(), fault.what());
        }
      }
    }
    putText(tested, tested.baseline);
    QCoreApplication::processEvents();
  }
  // The program went on through all of it: the default fit still works.
  messages.clear();
  gui::app::model() = model::engine::Model{};
  dialog().inpApproxAccuracy->setText("0.5");
  QTest::mouseClick(dialog().btnApprox, Qt::LeftButton);
  EXPECT_EQ(messages, std::vector<std::string>{"Approximation successfully done"});
  EXPECT_EQ(controls().inpKb->text(), "3400");
}

INSTANTIATE_TEST_SUITE_P(Reads, HostileInputTest, ::testing::ValuesIn(readRows()),
                         [](const auto& info) { return info.param.name; });
