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

namespace cli {

struct ControlTexts {
  std::map<std::string, std::string, std::less<>> texts;  // edit boxes
  std::map<std::string, bool, std::less<>> checks;        // check boxes
};

// The control window's defaults for everything a run reads.
ControlTexts runDefaults();

// The dialog's boxes read by "approx.", with their default texts.
inline constexpr std::string_view kFitBoxes[][2] = {
    {"inpApproxFocus", "20"}, {"inpApproxAccuracy", "0.5"}, {"inpMaxApproxErr", "0.05"}};

// The control window's boxes the characteristic plots depend on, with their
// default texts: the time span, converted whenever its text changes, and the
// four the self-discharge paint reads.
inline constexpr std::string_view kPlotBoxes[][2] = {{"inpk", "0.06973"},
                                                     {"inpSelfDischarge", "0.401157"},
                                                     {"inpKb", "4250"},
                                                     {"inpSelDisSpread", "0.05"},
                                                     {"inpDischTime", "200"}};

// The control window's boxes of the self-discharge law, in the order the
// plot reads them: ofs, k, K.
inline constexpr std::string_view kSelfDischargeBoxes[] = {"inpSelfDischarge", "inpk", "inpKb"};

bool isSelfDischargeBox(std::string_view name);

// Converts the self-discharge boxes that were given and stores each into
// sdOfs, sdk or sdKb before the next is read; a text that is not a number
// raises the conversion error with the earlier ones stored.
void storeSelfDischargeBoxes(const std::vector<Override>& overrides);

}  // namespace cli
