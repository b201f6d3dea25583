/*
 * Gives a run its default control texts, looks settings up by name and tests texts for conversion
 * before use. The checks and storeSelfDischargeBoxes convert with the same call and the same "."
 * separator, so a self-discharge text that passes checkNumbersConvert also converts when it is
 * stored. checkNumbersConvert expects controls filled as runDefaults fills them: a setting missing
 * from the texts ends in std::out_of_range, not a UsageError.
 */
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
  for (const model::settings::Setting& c : model::settings::kSettings) {
    if (c.use != model::settings::Use::RunStart && c.use != model::settings::Use::RunLive &&
        c.use != model::settings::Use::Hardware)
      continue;
    if (c.kind == model::settings::Kind::CheckBox)
      controls.checks[std::string(c.name)] = model::settings::defaultChecked(c.key);
    else
      controls.texts[std::string(c.name)] = c.defaultText;
  }
  return controls;
}

bool isPlotBox(std::string_view name) {
  return std::any_of(
      std::begin(kPlotBoxes), std::end(kPlotBoxes),
      [name](model::settings::Key key) { return model::settings::row(key).name == name; });
}

// Accepts the same three uses as runDefaults, so a setting found here also has an entry in the
// defaults; the two conditions must change together.
const model::settings::Setting* findRunControl(std::string_view name) {
  const std::optional<model::settings::Key> key = model::settings::find(name);
  if (!key) return nullptr;
  const model::settings::Setting& c = model::settings::row(*key);
  return c.use == model::settings::Use::RunStart || c.use == model::settings::Use::RunLive ||
                 c.use == model::settings::Use::Hardware
             ? &c
             : nullptr;
}

bool isSelfDischargeBox(std::string_view name) {
  return std::any_of(
      std::begin(kSelfDischargeBoxes), std::end(kSelfDischargeBoxes),
      [name](model::settings::Key key) { return model::settings::row(key).name == name; });
}

void checkConverts(const std::string& name, const std::string& text) {
  try {
    text::numtext::textToNumber(text, ".");
  } catch (const text::numtext::ConversionError& e) {
    throw UsageError(name + ": " + e.what());
  }
}

void storeSelfDischargeBoxes(model::engine::State& s, const std::vector<Override>& overrides) {
  // Paired by index with kSelfDischargeBoxes: inpSelfDischarge to sdOfs, inpk to sdk, inpKb to
  // sdKb. Reordering one list alone would store values in the wrong field.
  long double* const targets[] = {&s.sdOfs, &s.sdk, &s.sdKb};
  // The boxes set the order, not the overrides: given inpKb=2 and then inpk=abc, inpk is still
  // read first and throws, leaving sdKb untouched.
  for (std::size_t i = 0; i < std::size(kSelfDischargeBoxes); ++i) {
    for (const Override& o : overrides)
      if (o.name == model::settings::row(kSelfDischargeBoxes[i]).name)
        *targets[i] = text::numtext::textToNumber(o.text, ".");
  }
}

void checkNumbersConvert(const ControlTexts& controls, const std::vector<Override>& overrides) {
  const auto& check = checkConverts;
  for (const model::settings::Key key : model::run::kRunSettings) {
    const model::settings::Setting& c = model::settings::row(key);
    if (c.kind == model::settings::Kind::EditBox)
      check(std::string(c.name), controls.texts.at(std::string(c.name)));
  }
  // Looked up without a test of the kind, so each of these settings must have a text; a check box
  // here would throw from at().
  for (const model::settings::Key key : model::run::kGaugeHardwareSettings) {
    const std::string name(model::settings::row(key).name);
    check(name, controls.texts.at(name));
  }
  for (const Override& o : overrides)
    if (isSelfDischargeBox(o.name)) check(o.name, o.text);
}

}  // namespace cli
