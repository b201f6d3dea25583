#include "cli/controls.h"

#include <algorithm>

#include "core/engine.h"
#include "core/numtext.h"
#include "core/run.h"

namespace cli {

ControlTexts runDefaults() {
  ControlTexts controls;
  for (const run::RunControl& c : run::kRunSettings) {
    if (c.isCheckBox)
      controls.checks[std::string(c.name)] = c.checked;
    else
      controls.texts[std::string(c.name)] = c.text;
  }
  for (const run::RunControl& c : run::kLiveCheckBoxes)
    controls.checks[std::string(c.name)] = c.checked;
  return controls;
}

bool isSelfDischargeBox(std::string_view name) {
  return std::find(std::begin(kSelfDischargeBoxes), std::end(kSelfDischargeBoxes), name) !=
         std::end(kSelfDischargeBoxes);
}

void storeSelfDischargeBoxes(const std::vector<Override>& overrides) {
  engine::State& s = engine::state;
  long double* const targets[] = {&s.sdOfs, &s.sdk, &s.sdKb};
  for (std::size_t i = 0; i < std::size(kSelfDischargeBoxes); ++i) {
    for (const Override& o : overrides)
      if (o.name == kSelfDischargeBoxes[i]) *targets[i] = numtext::textToNumber(o.text, ".");
  }
}

}  // namespace cli
