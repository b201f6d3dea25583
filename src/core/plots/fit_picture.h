// A small picture of a fit: the measured points against the law's curves,
// remaining percent (0 to 100, upwards) over storage days, one colour per
// measured temperature. The grid's parameters draw solid curves, a
// refinement's dotted ones. Drawn onto any canvas, at its outer size.
//
// A stretch of curve where the law raises a floating-point error is left
// out; the picture never raises.
#pragma once

#include <array>
#include <optional>

#include "core/model/engine.h"
#include "core/raster/canvas.h"

namespace plots::fit_picture {

using model::engine::kFitPoints;
using model::engine::SelfDischargeParams;
using model::engine::XYPoint;

void drawFitPicture(raster::canvas::Canvas& canvas, const std::array<XYPoint, kFitPoints>& points,
                    const std::optional<SelfDischargeParams>& grid,
                    const std::optional<SelfDischargeParams>& refined);

}  // namespace plots::fit_picture
