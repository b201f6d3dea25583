// Ten-block runs of the default settings and of a sine load, against the
// listings that the straightforward implementation (the C library's sine
// and cosine, every sub-sample evaluated in full) produced. The speed-ups
// may move the last bits of a sine, never more: every figure must agree to
// 13 significant digits.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "core/model/engine.h"
#include "core/model/run.h"
#include "core/text/numtext.h"
#include "support/test_host.h"

namespace {

// A figure of a listing line rounded to 13 significant digits; the line's
// label when it has no figure.
std::string thirteenDigits(const std::string& line, const std::string& label) {
  if (line.size() == label.size()) return line;
  std::string figure = line.substr(label.size());
  while (!figure.empty() && !(std::isdigit(static_cast<unsigned char>(figure.back()))))
    figure.pop_back();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12Le", text::numtext::textToNumber(figure, "."));
  return label + buf;
}

const char* const kLabels[] = {
    "Full charge =            ", "MODEL:", "Temperature =            ",
    "Current +=in/-=out       ", "trickle currents:        ", "Self-discharge:          ",
    "learn buffer             ", "Elapsed time:            ", "Discharged charge:       ",
    "Stored charge:           ", "---", "GAS GAUGE:", "Estimated charge in accu:",
    "Self-discharge::"};

struct Reference {
  const char* name;
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<std::string> listing;
};

const Reference kReferences[] = {
    {"defaults",
     {},
     {"Full charge =            3600C", "MODEL:", "Temperature =            57.579011775312C",
      "Current +=in/-=out       0.00011CA", "trickle currents:        0.6CA",
      "Self-discharge:          3.45838379745467CA", "learn buffer             2.0710289478302--",
      "Elapsed time:            1.66666666666667hr",
      "Discharged charge:       0.06000006000006CA", "Stored charge:           3595.88161614255CA",
      "---", "GAS GAUGE:", "Estimated charge in accu:3596.54161643982CA",
      "Self-discharge::3.45838356018066CA"}},
    {"sine load",
     {{"inpsLoadMag", "5"}, {"inpsLoadDCbias", "3"}, {"inpsLoadPeriod", "600"}},
     {"Full charge =            3600C", "MODEL:", "Temperature =            57.579011775312C",
      "Current +=in/-=out       0.0031CA", "trickle currents:        0.6CA",
      "Self-discharge:          3.45838379745467CA", "learn buffer             2.0710289478302--",
      "Elapsed time:            1.66666666666667hr",
      "Discharged charge:       18.0054024436863CA", "Stored charge:           3577.93621375886CA",
      "---", "GAS GAUGE:", "Estimated charge in accu:3578.87832260132CA",
      "Self-discharge::3.45838356018066CA"}},
};

TEST(RunReference, TenBlockListingsAgreeTo13Digits) {
  for (const Reference& ref : kReferences) {
    SCOPED_TRACE(ref.name);
    model::engine::Model model;
    testing_support::TestHost host(model);
    for (const auto& [name, text] : ref.texts) host.texts[name] = text;
    host.pressStopAtPump(10);
    model::run::btnSimulClick(model, host);
    const std::vector<std::string> lines = model::engine::statusLines(model.state, ".");
    ASSERT_EQ(lines.size(), ref.listing.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(thirteenDigits(lines[i], kLabels[i]), thirteenDigits(ref.listing[i], kLabels[i]));
    EXPECT_EQ(host.texts["inpsOfs"], "0.401157");  // stopped: nothing learned
  }
}

}  // namespace
