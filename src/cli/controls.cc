#include "cli/controls.h"

#include <algorithm>
#include <optional>

#include "core/model/engine.h"
#include "core/model/run.h"
#include "core/model/settings.h"
#include "core/text/numtext.h"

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

void checkConverts(const std::string& name, const std::string& text) {
  try {
    numtext::textToNumber(text, ".");
  } catch (const numtext::ConversionError& e) {
    throw UsageError(name + ": " + e.what());
  }
}

void storeSelfDischargeBoxes(engine::State& s, const std::vector<Override>& overrides) {
  long double* const targets[] = {&s.sdOfs, &s.sdk, &s.sdKb};
  for (std::size_t i = 0; i < std::size(kSelfDischargeBoxes); ++i) {
    for (const Override& o : overrides)
      if (o.name == settings::row(kSelfDischargeBoxes[i]).name)
        *targets[i] = numtext::textToNumber(o.text, ".");
  }
}

void checkNumbersConvert(const ControlTexts& controls, const std::vector<Override>& overrides) {
  const auto& check = checkConverts;
  for (const settings::Key key : run::kRunSettings) {
    const settings::Setting& c = settings::row(key);
    if (c.kind == settings::Kind::EditBox)
      check(std::string(c.name), controls.texts.at(std::string(c.name)));
  }
  for (const settings::Key key : run::kGaugeHardwareSettings) {
    const std::string name(settings::row(key).name);
    check(name, controls.texts.at(name));
  }
  for (const Override& o : overrides)
    if (isSelfDischargeBox(o.name)) check(o.name, o.text);
}

}  // namespace cli
