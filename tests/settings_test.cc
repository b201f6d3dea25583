// The settings table: the defaults a user meets when the program opens, the
// conversions into the model's units, and lookups by name.
#include "core/model/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "core/numeric/numeric.h"
#include "core/text/numtext.h"

namespace {

using model::settings::Key;
using numeric::Ext;

// The control window's design defaults. A changed default changes every run
// a user starts without typing, so each is pinned here by hand.
struct DefaultCase {
  Key key;
  const char* text;
};

const DefaultCase kDefaults[] = {
    {Key::inpsLoadPeriod, "100"},
    {Key::inpsLoadMag, "0"},
    {Key::inpsLoadDCbias, "0.01"},
    {Key::inpsTempFreq, "5"},
    {Key::inpsTempMag, "10"},
    {Key::inpsTempDC, "50"},
    {Key::inpsSchmitt, "0"},
    {Key::inpsSchmittTh, "0.99"},
    {Key::inpsTrickleCurr, "100"},
    {Key::inpsOfs, "0.401157"},
    {Key::inpsDays, "50"},
    {Key::inpsRsense, "1"},
    {Key::chkRandomFreq, "1"},
    {Key::M_ADC, "1"},
    {Key::M_Efficiency, "1"},
    {Key::inpk, "0.06973"},
    {Key::inpSelfDischarge, "0.401157"},
    {Key::inpSelDisSpread, "0.05"},
    {Key::inpKb, "4250"},
    {Key::inpDischTime, "200"},
    {Key::inpTofs, "-25"},
    {Key::inpEDTk, "0.0023"},
    {Key::inpEDTdc, "0.0145"},
    {Key::inpDisRateK, "0.08"},
    {Key::inpsDisRateK, "0.01"},
    {Key::inpApproxFocus, "20"},
    {Key::inpApproxAccuracy, "0.5"},
    {Key::inpMaxApproxErr, "0.05"},
    {Key::inpTestQtemp, "45"},
    {Key::inpTestQt, "100"},
    {Key::adcBits, "10"},
    {Key::adcOffset, "0"},
    {Key::adcGainPct, "0"},
};

class SettingDefaults : public testing::TestWithParam<DefaultCase> {};

TEST_P(SettingDefaults, AreTheWindowsDesignValues) {
  const DefaultCase& c = GetParam();
  EXPECT_EQ(model::settings::row(c.key).defaultText, c.text);
  EXPECT_EQ(model::settings::find(model::settings::row(c.key).name), c.key);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingDefaults, testing::ValuesIn(kDefaults),
                         [](const auto& info) {
                           return std::string(model::settings::row(info.param.key).name);
                         });

TEST(Settings, EveryRowIsPinnedAndNamedOnce) {
  std::set<Key> pinned;
  for (const DefaultCase& c : kDefaults) pinned.insert(c.key);
  EXPECT_EQ(pinned.size(), model::settings::kSettings.size());
  std::set<std::string_view> names;
  for (const model::settings::Setting& s : model::settings::kSettings) {
    EXPECT_TRUE(names.insert(s.name).second) << s.name;
    EXPECT_FALSE(s.meaning.empty()) << s.name;
    if (s.kind == model::settings::Kind::CheckBox) {
      EXPECT_TRUE(s.defaultText == "0" || s.defaultText == "1") << s.name;
    }
  }
  EXPECT_EQ(model::settings::find("inpsloadperiod"), std::nullopt);  // names are exact
  EXPECT_EQ(model::settings::find(""), std::nullopt);
}

// Each conversion against the arithmetic it stands for, in extended with
// one rounding at the end.
TEST(Settings, ConversionsIntoTheModelsUnits) {
  EXPECT_EQ(model::settings::convert(Key::inpsLoadPeriod, 600), (Ext(1) / 600).value());
  EXPECT_EQ(model::settings::convert(Key::inpsTempFreq, 7), (Ext(1) / (Ext(7) * 60)).value());
  EXPECT_EQ(model::settings::convert(Key::inpsLoadMag, 3), (Ext(3) / 1000).value());
  EXPECT_EQ(model::settings::convert(Key::inpsTrickleCurr, 30), (Ext(30) / 1000000).value());
  EXPECT_EQ(model::settings::convert(Key::inpsOfs, 0.401157L), static_cast<long double>(0.401157f));
  EXPECT_EQ(model::settings::convert(Key::inpsTempDC, -0.0L), 0.0L);
  EXPECT_TRUE(std::signbit(model::settings::convert(Key::inpsTempDC, -0.0L)));
  EXPECT_EQ(model::settings::convert(Key::inpsRsense, 37), 37.0L);
}

TEST(Settings, AZeroPeriodAndAnOversizedOffsetRaise) {
  EXPECT_THROW(model::settings::convert(Key::inpsLoadPeriod, 0), numeric::FloatingPointError);
  EXPECT_THROW(model::settings::convert(Key::inpsTempFreq, 0), numeric::FloatingPointError);
  EXPECT_THROW(model::settings::convert(Key::inpsOfs, 1e300L), numeric::FloatingPointError);
}

// Under a locale whose separator is not a point, each default edit text is
// shown in that locale's form and reads back to the very value of the
// point form: a first run, plot or fit with untouched boxes gives the same
// bits whatever the locale. "\u066B" is the Arabic decimal separator, two
// bytes in UTF-8.
TEST(Settings, DefaultTextsInAnotherSeparatorReadToTheSameValue) {
  for (const std::string separator : {",", "\u066B", "."}) {
    for (const model::settings::Setting& s : model::settings::kSettings) {
      if (s.kind != model::settings::Kind::EditBox) continue;
      SCOPED_TRACE(std::string(s.name) + " with separator " + separator);
      const std::string shown = model::settings::defaultText(s.key, separator);
      if (separator != ".") {
        EXPECT_EQ(shown.find('.'), std::string::npos) << shown;
      }
      EXPECT_EQ(text::numtext::textToNumber(shown, separator),
                text::numtext::textToNumber(s.defaultText, "."));
    }
  }
}

struct SeparatorCase {
  const char* pointText;
  const char* separator;
  const char* expected;
};

const SeparatorCase kSeparatorCases[] = {
    {"0.401157", ",", "0,401157"}, {"-25", ",", "-25"},     {"", ",", ""},
    {".5", ",", ",5"},             {"1.5E-5", ",", "1,5E-5"}, {"2.5", "\u066B", "2\u066B5"},
    {"2.5", ".", "2.5"},
};

TEST(Settings, WithSeparatorReplacesOnlyThePoint) {
  for (const SeparatorCase& c : kSeparatorCases) {
    SCOPED_TRACE(c.pointText);
    EXPECT_EQ(text::numtext::withSeparator(c.pointText, c.separator), c.expected);
  }
}

}  // namespace
