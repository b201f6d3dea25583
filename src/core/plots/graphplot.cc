#include "core/plots/graphplot.h"

#include <cstdint>

#include "core/model/engine.h"
#include "core/numeric/numeric.h"

namespace plots::graphplot {

using numeric::Ext;
using numeric::truncToInt32;

namespace {

// The plot origin lies this far right of the left edge and above the bottom
// of the outer window; the scales leave 5 more pixels at the far ends.
constexpr std::int32_t kMargin = 30;
constexpr std::int32_t kEndGap = 5;

// Offsets come from the low 32 bits of a truncated product, so they can be
// anywhere in the int32 range; the sums wrap as 32-bit integers do.
using numeric::wrapAdd;
using numeric::wrapSub;

}  // namespace

int graphX(int px) {
  return wrapAdd(px, kMargin);
}

int graphY(int outerHeight, int px) {
  return wrapSub(wrapSub(outerHeight, px), kMargin);
}

int graphY(const raster::canvas::Canvas& canvas, int px) {
  return graphY(canvas.outerHeight(), px);
}

void graphInit(raster::canvas::Canvas& canvas, model::engine::Model& model) {
  // A black window, erased at once: every run starts on an empty graph.
  canvas.setWindowColour(raster::canvas::kBlack);
  canvas.erase();
  canvas.setPenColour(raster::canvas::kWhite);

  // The time axis runs on to the outer width, past the end of the time range.
  canvas.moveTo(graphX(0), graphY(canvas, 0));
  canvas.lineTo(canvas.outerWidth(), graphY(canvas, 0));
  // One value axis serves all three traces.
  canvas.moveTo(graphX(0), graphY(canvas, 0));
  canvas.lineTo(kMargin, kMargin);

  // Each scale maps its full range onto the span that ends 5 pixels short of
  // the outer edge. A zero divisor raises the division error here, with the
  // axes already on the window and the scales before it already stored.
  const model::engine::State& s = model.state;
  model::engine::GraphScales& g = model.graphScales;
  const Ext spanX = wrapSub(canvas.outerWidth(), kMargin + kEndGap);
  g.graphScaleX = (spanX / ((Ext(s.graphDays) * 24) * 3600)).value();
  const Ext spanY = wrapSub(canvas.outerHeight(), kMargin + kEndGap);
  g.graphScaleTemp = (spanY / 80).value();
  g.graphScaleCharge = (spanY / s.fullCharge).value();
  g.graphScaleCurrent = (spanY / (Ext(s.loadDCbias) + s.loadMag)).value();
}

void graphPoint(raster::canvas::Canvas& canvas, const model::engine::Model& model) {
  const model::engine::State& s = model.state;
  const model::engine::GraphScales& g = model.graphScales;
  const int x = graphX(truncToInt32(Ext(s.simTime) * g.graphScaleX));
  // Drawing a pixel does not change the window's size.
  const int height = canvas.outerHeight();

  // Red, green, yellow in this order: where traces meet, the later colour
  // covers the earlier. A product beyond the 64-bit range raises the
  // invalid-operation error before its own pixel, after the earlier ones.
  canvas.setPixel(x, graphY(height, truncToInt32(Ext(s.temperature) * g.graphScaleTemp)),
                  raster::canvas::kRed);
  canvas.setPixel(x, graphY(height, truncToInt32(Ext(s.current) * g.graphScaleCurrent)),
                  raster::canvas::kGreen);

  // The trace subtracts the trickle charge before the self-discharge, the
  // other way round from the stored charge of the run and the listing; the
  // two can differ in the last bit.
  const Ext stored = ((Ext(s.fullCharge) - s.dischargedCharge) - s.trickleCharge) - s.selfDischarge;
  canvas.setPixel(x, graphY(height, truncToInt32(stored * g.graphScaleCharge)),
                  raster::canvas::kYellow);
}

namespace {

// A truncation of `position` to 64 bits would raise the invalid-operation
// error: the same test as the truncation's own.
inline void checkPosition(Ext position) {
  const long double v = position.value();
  if (!(v >= -0x1p63L && v < 0x1p63L)) [[unlikely]]
    numeric::raise(numeric::FpFault::InvalidOperation);
}

}  // namespace

void checkGraphPoint(const model::engine::Model& model) {
  const model::engine::State& s = model.state;
  const model::engine::GraphScales& g = model.graphScales;
  checkPosition(Ext(s.simTime) * g.graphScaleX);
  checkPosition(Ext(s.temperature) * g.graphScaleTemp);
  checkPosition(Ext(s.current) * g.graphScaleCurrent);
  const Ext stored = ((Ext(s.fullCharge) - s.dischargedCharge) - s.trickleCharge) - s.selfDischarge;
  checkPosition(stored * g.graphScaleCharge);
}

}  // namespace plots::graphplot
