#include "cli/controls.h"

#include <algorithm>
#include <optional>

#include "core/engine.h"
#include "core/numtext.h"
#include "core/settings.h"

namespace cli {

ControlTexts runDefaults() {
  ControlTexts controls;
  for (const settings::Setting& c : settings::kSettings) {
    if (c.use != settings::Use::RunStart && c.use != settings::Use::RunLive &&
        c.use != settings::Use::Hardware)
      continue;
    if (c.kind == settings::Kind::CheckBox)
      controls.checks[std::string(c.name)] = settings::defaultChecked(c.key);
    else
      controls.texts[std::string(c.name)] = c.defaultText;
  }
  return controls;
}

bool isPlotBox(std::string_view name) {
  return std::any_of(std::begin(kPlotBoxes), std::end(kPlotBoxes),
                     [name](settings::Key key) { return settings::row(key).name == name; });
}

const settings::Setting* findRunControl(std::string_view name) {
  const std::optional<settings::Key> key = settings::find(name);
  if (!key) return nullptr;
  const settings::Setting& c = settings::row(*key);
  return c.use == settings::Use::RunStart || c.use == settings::Use::RunLive ||
                 c.use == settings::Use::Hardware
             ? &c
             : nullptr;
}

bool isSelfDischargeBox(std::string_view name) {
  return std::any_of(std::begin(kSelfDischargeBoxes), std::end(kSelfDischargeBoxes),
                     [name](settings::Key key) { return settings::row(key).name == name; });
}

void storeSelfDischargeBoxes(engine::State& s, const std::vector<Override>& overrides) {
  long double* const targets[] = {&s.sdOfs, &s.sdk, &s.sdKb};
  for (std::size_t i = 0; i < std::size(kSelfDischargeBoxes); ++i) {
    for (const Override& o : overrides)
      if (o.name == settings::row(kSelfDischargeBoxes[i]).name)
        *targets[i] = numtext::textToNumber(o.text, ".");
  }
}

}  // namespace cli
