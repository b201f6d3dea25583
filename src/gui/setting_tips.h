// Tooltips of the control window's boxes and their labels, from the
// settings table: what a box means, its unit, its default and what reads
// it. Two boxes share the caption "discharge rate k (%/1C)", and
// "Self-discharge offset (ofs)" sits beside "self-discharge ofs": their
// tips say which is which.
#pragma once

#include <QString>
#include <optional>
#include <string_view>

#include "core/model/settings.h"

namespace gui::setting_tips {

// "inpsOfs: the gauge's self-discharge offset ... Default 0.401157. ..."
QString tipText(model::settings::Key key);
// The box a fixed label names ("Label13" → inpsOfs), or none.
std::optional<model::settings::Key> keyOfLabel(std::string_view labelName);

}  // namespace gui::setting_tips
