// The time graph: temperature, current and stored charge of the true cell
// against simulated time, one pixel per trace and sample, drawn straight onto
// the graph window's canvas while a run goes on. Nothing is kept but the four
// scales of the last graphInit, in the model's graphScales.
#pragma once

#include "core/model/model.h"
#include "core/raster/canvas.h"

namespace plots::graphplot {

// Pixel offsets from the plot origin (30, outer height − 30) to client
// coordinates.
int graphX(int px);
int graphY(const raster::canvas::Canvas& canvas, int px);
int graphY(int outerHeight, int px);

// Erases the window to black, draws the two axes and computes the scales
// from the model's graphDays, fullCharge, loadMag and loadDCbias into its
// graphScales. A zero divisor raises the division error after the axes are
// drawn.
void graphInit(raster::canvas::Canvas& canvas, model::engine::Model& model);
// One sample of the three traces (red temperature, green current, yellow
// stored charge) from the model's current state.
void graphPoint(raster::canvas::Canvas& canvas, const model::engine::Model& model);
// What graphPoint does to a run where no picture is kept: the same errors,
// raised in the same order and before the same state is touched, without
// working out the pixels: each position is only tested against the 64-bit
// range a truncation takes, so this costs a fraction of a drawn point.
void checkGraphPoint(const model::engine::Model& model);

}  // namespace plots::graphplot
