// The time graph: temperature, current and stored charge of the true cell
// against simulated time, one pixel per trace and sample, drawn straight onto
// the graph window's canvas while a run goes on. Nothing is kept but the four
// scales of the last graphInit.
#pragma once

#include "core/canvas.h"

namespace graphplot {

// Written by graphInit, read by graphPoint; zero until the first graphInit.
inline long double graphScaleX = 0;        // pixels per second
inline long double graphScaleTemp = 0;     // pixels per °C
inline long double graphScaleCharge = 0;   // pixels per CA·s
inline long double graphScaleCurrent = 0;  // pixels per CA

// Pixel offsets from the plot origin (30, outer height − 30) to client
// coordinates.
int graphX(int px);
int graphY(const canvas::Canvas& canvas, int px);
int graphY(int outerHeight, int px);

// Erases the window to black, draws the two axes and computes the scales
// from graphDays, fullCharge, loadMag and loadDCbias. A zero divisor raises
// the division error after the axes are drawn.
void graphInit(canvas::Canvas& canvas);
// One sample of the three traces (red temperature, green current, yellow
// stored charge) from the engine's current state.
void graphPoint(canvas::Canvas& canvas);
// What graphPoint does to a run where no picture is kept: the same errors,
// raised in the same order and before the same state is touched, without
// working out the pixels: each position is only tested against the 64-bit
// range a truncation takes, so this costs a fraction of a drawn point.
void checkGraphPoint();

}  // namespace graphplot
