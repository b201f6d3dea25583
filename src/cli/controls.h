// The boxes the tool stands in for: the control window's settings of a run
// and the approximation dialog's three boxes, with their default texts, and
// the control window's self-discharge boxes, which reach the model the way
// the self-discharge plot carries them there.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "core/model/engine.h"
#include "core/model/settings.h"

namespace cli {

struct ControlTexts {
  std::map<std::string, std::string, std::less<>> texts;  // edit boxes
  std::map<std::string, bool, std::less<>> checks;        // check boxes
};

// The control window's defaults for everything a run reads.
ControlTexts runDefaults();

// The dialog's boxes read by "approx.".
inline constexpr model::settings::Key kFitBoxes[] = {model::settings::Key::inpApproxFocus,
                                                     model::settings::Key::inpApproxAccuracy,
                                                     model::settings::Key::inpMaxApproxErr};

// The control window's boxes the characteristic plots depend on: the time
// span, converted whenever its text changes, and the four the self-discharge
// paint reads.
inline constexpr model::settings::Key kPlotBoxes[] = {
    model::settings::Key::inpk, model::settings::Key::inpSelfDischarge, model::settings::Key::inpKb,
    model::settings::Key::inpSelDisSpread, model::settings::Key::inpDischTime};

// The control window's boxes of the self-discharge law, in the order the
// plot reads them: ofs, k, K.
inline constexpr model::settings::Key kSelfDischargeBoxes[] = {
    model::settings::Key::inpSelfDischarge, model::settings::Key::inpk,
    model::settings::Key::inpKb};

bool isSelfDischargeBox(std::string_view name);
// One of the control window's boxes the characteristic plots depend on.
bool isPlotBox(std::string_view name);

// The row of a setting a run reads (at its start or at every sub-sample),
// or null.
const model::settings::Setting* findRunControl(std::string_view name);

// Converts the self-discharge boxes that were given and stores each into
// sdOfs, sdk or sdKb of `s` before the next is read; a text that is not a
// number raises the conversion error with the earlier ones stored.
void storeSelfDischargeBoxes(model::engine::State& s, const std::vector<Override>& overrides);

// Refuses a box's text that is not a number as a usage error naming the
// box ("NAME: 'abc' is not a valid floating point value"), so that a command
// stops before anything runs or prints.
void checkConverts(const std::string& name, const std::string& text);

// Refuses, before anything runs or prints, a text the run would fail to
// read as a number: the run would otherwise end at its first block with
// the listing of its start state, all zeros, and a message naming no box.
// A number the model cannot take (a zero period) is the run's own error.
void checkNumbersConvert(const ControlTexts& controls, const std::vector<Override>& overrides);

}  // namespace cli
