// Floating-point faults met through the windows: each setting that makes a
// run or a plot divide by zero, fail an operation or overflow shows the
// fault's message, abandons only that action, and leaves the program able to
// plot and run normally afterwards.
#include <QLineEdit>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui_fixture.h"
#include "support/row_name.h"

namespace {

constexpr const char* kDivisionByZero = "Floating point division by zero";
constexpr const char* kInvalid = "Invalid floating point operation";
constexpr const char* kOverflow = "Floating point overflow";

using W = gui::ctrls::Tcontrols_w;
using Button = QPushButton* W::*;

struct FaultCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> texts;  // edit box, text
  std::vector<Button> clicks;                              // in this order
  const char* message;                                     // shown by the last click
};

const std::vector<FaultCase> kFaults = {
    {"load period 0", {{"inpsLoadPeriod", "0"}}, {&W::btnSimul}, kDivisionByZero},
    {"temperature period 0", {{"inpsTempFreq", "0"}}, {&W::btnSimul}, kDivisionByZero},
    {"graph days 0", {{"inpsDays", "0"}}, {&W::btnSimul}, kDivisionByZero},
    // The graph's current scale divides by loadMag + loadDCbias.
    {"load magnitude = -bias",
     {{"inpsLoadMag", "-0.01"}, {"inpsLoadDCbias", "0.01"}},
     {&W::btnSimul},
     kDivisionByZero},
    // The first converter sub-sample divides a zero code by zero.
    {"Rsense 0 with the converter", {{"inpsRsense", "0"}}, {&W::btnSimul}, kInvalid},
    // K = 1e-9 days makes tau so short that exp(-days/tau) underflows to 0 at
    // the end of the first block, so the learn buffer stays exactly 0; a load
    // of 5 CA empties the cell in that block and the learned offset divides
    // by the empty buffer. The plot carries K into the engine first.
    {"learn buffer 0",
     {{"inpKb", "1e-9"}, {"inpsLoadDCbias", "5000"}},
     {&W::btnPlotSelfDis, &W::btnSimul},
     kDivisionByZero},
    // tau = 0 at 0 days: the law's exponent is 0/0.
    {"K 0 in the self-discharge plot", {{"inpKb", "0"}}, {&W::btnPlotSelfDis}, kInvalid},
    {"plot time span 0", {{"inpDischTime", "0"}}, {&W::btnPlotSelfDis}, kDivisionByZero},
    // From the second step the temperature is far beyond the single range,
    // and the gauge's efficiency correction rounds it to single.
    {"huge temperature magnitude", {{"inpsTempMag", "1e4930"}}, {&W::btnSimul}, kOverflow},
    // -k·T at -10 °C exceeds the extended range.
    {"huge k in the self-discharge plot", {{"inpk", "1e4932"}}, {&W::btnPlotSelfDis}, kOverflow},
    // exp(-k·T) underflows to 0 at 1e6 °C, so tau is 0 and the self-discharge
    // at the end of the first block divides by it.
    {"temperature that underflows tau", {{"inpsTempDC", "1e6"}}, {&W::btnSimul}, kDivisionByZero},
};

void PrintTo(const FaultCase& fault, std::ostream* os) { *os << fault.what; }

QLineEdit* box(const char* name) {
  return gui::app::controls_w->findChild<QLineEdit*>(name);
}

using testing_support::rowName;

}  // namespace

class FaultTest : public GuiTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // A run that reaches its second block is stopped there.
    gui::platform::setPumpHook([this] {
      if (++pumps >= 2) model::run::btnSimStopClick(gui::app::model());
    });
  }

  void press(Button button) {
    pumps = 0;
    click(controls().*button);
    QCoreApplication::processEvents();
  }

  int pumps = 0;
};

TEST_P(FaultTest, ShowsItsMessageAndThePlotAndRunWorkAfterwards) {
  const FaultCase& fault = GetParam();
  std::vector<QString> defaults;
  for (const auto& [name, text] : fault.texts) {
    defaults.push_back(box(name)->text());
    box(name)->setText(text);
  }
  messages.clear();
  for (Button button : fault.clicks) press(button);

  EXPECT_EQ(messages, std::vector<std::string>{fault.message});
  EXPECT_EQ(controls().runDepth(), 0);
  // No fault lets a run write a learned offset.
  EXPECT_EQ(controls().inpsOfs->text(), "0.401157");

  for (std::size_t i = 0; i < fault.texts.size(); ++i)
    box(fault.texts[i].first)->setText(defaults[i]);
  messages.clear();
  press(&W::btnPlotSelfDis);
  EXPECT_EQ(gui::app::model().state.sdKb, 4250);
  EXPECT_EQ(gui::app::model().state.sdOfsScale, 1);
  press(&W::btnSimul);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(gui::app::model().state.simTime, 1200);
  EXPECT_EQ(gui::app::model().state.fullCharge, 3600);
  EXPECT_GT(model::engine::storedCharge(gui::app::model().state), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return rowName(info.param.what); });
