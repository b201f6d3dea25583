#include "core/plots/sdcp.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/model/engine.h"
#include "core/numeric/numeric.h"
#include "core/text/numtext.h"

namespace plots::sdcp {

using numeric::Ext;
using numeric::truncToInt32;

namespace {

// The plot origin lies this far right of the left edge and above the bottom
// of the outer window; the horizontal range ends 5 pixels short of the outer
// width and a fraction of 1 maps to 5 pixels below the top.
constexpr std::int32_t kMargin = 50;
constexpr std::int32_t kEndGap = 5;

// The running sums step by the extended values nearest to 0.05 and 0.1; in
// extended the sum of twenty 0.05 steps never falls below the exact multiple,
// so the grid labels come out exact and the twentieth line is the last.
constexpr long double kFractionStep = 0.05L;
constexpr long double kTemperatureStep = 0.1L;

// The discharge currents of the efficiency family, CA.
constexpr std::array<long double, 11> kCurrents = {0.01L, 0.02L, 0.05L, 0.1L, 0.2L, 0.5L,
                                                   1.0L,  2.0L,  3.0L,  4.0L, 5.0L};

using numeric::wrapAdd;
using numeric::wrapSub;

// The integer part of a value, kept in extended: a label may show a number
// far beyond the 64-bit range.
long double integerPart(Ext x) {
  return std::trunc(x.value());
}

// The vertical scale, pixels per unit of fraction, and the fraction grid,
// common to both modes: lines at 0.05, 0.1, ... 1, each labelled at the left
// edge with its value truncated to thousandths.
Ext verticalScale(const raster::canvas::Canvas& canvas) {
  return Ext(wrapSub(canvas.outerHeight(), kMargin + kEndGap));
}

void drawFractionGrid(raster::canvas::Canvas& canvas, Ext sy, std::string_view separator) {
  Ext f = 0;
  do {
    f = f + kFractionStep;
    const int py = truncToInt32(f * sy);
    canvas.moveTo(kMargin, plotY(canvas, py));
    canvas.lineTo(canvas.outerWidth(), plotY(canvas, py));
    const Ext thousandths = integerPart(f * 1000);
    canvas.textOut(2, plotY(canvas, py),
                   text::numtext::numberText((thousandths / 1000).value(), separator));
  } while (f < 1);
}

void drawVerticalGridLine(raster::canvas::Canvas& canvas, int px, long double label,
                          std::string_view separator) {
  canvas.moveTo(plotX(px), kMargin);
  canvas.lineTo(plotX(px), plotY(canvas, 0));
  canvas.textOut(wrapAdd(plotX(px), 5), plotY(canvas, 0),
                 text::numtext::numberText(label, separator));
}

// Mode 0: the remaining fraction against storage days, one curve per 5 °C
// from −10 to 70 °C, the whole set once per offset scaling of the sweep.
void drawSelfDischarge(raster::canvas::Canvas& canvas, model::engine::State& s,
                       const EditText& editText, std::string_view separator) {
  const Ext sx = Ext(wrapSub(canvas.outerWidth(), kMargin + kEndGap)) / s.dischTime;
  const Ext sy = verticalScale(canvas);

  canvas.setPenColour(raster::canvas::kGrey);
  canvas.setFontColour(raster::canvas::kYellow);

  // Time grid at 1/20, 2/20, ... of the span, none at time 0. A span too
  // small for its twentieth to be anything but 0 ends the grid instead of
  // holding it at 0 for ever.
  Ext t = 0;
  for (;;) {
    const Ext next = t + Ext(s.dischTime) / 20;
    const bool stuck = next == t;
    t = next;
    drawVerticalGridLine(canvas, truncToInt32(t * sx), integerPart(t), separator);
    if (!(t < s.dischTime) || stuck) break;
  }

  drawFractionGrid(canvas, sy, separator);

  // The edit boxes reach the engine here, each stored as soon as it is
  // converted: a bad text leaves the ones before it stored, and the curves
  // undrawn.
  const Ext spread =
      text::numtext::textToNumber(editText(model::settings::Key::inpSelDisSpread), separator);
  s.sdOfs =
      text::numtext::textToNumber(editText(model::settings::Key::inpSelfDischarge), separator);
  s.sdk = text::numtext::textToNumber(editText(model::settings::Key::inpk), separator);
  s.sdKb = text::numtext::textToNumber(editText(model::settings::Key::inpKb), separator);

  // The offset scaling sweeps from 1 − spread in thirds of the spread until
  // it reaches 1 + spread. For a tiny
  // positive spread (about 3e-20 to 1.6e-19) a third of it no longer moves
  // the scaling near 1 while 1 + spread still rounds above 1: the sweep ends
  // there too, as it would never reach its end otherwise.
  //
  // The scaling exists only to draw the families: afterwards, and also when
  // a floating-point error ends the drawing, it goes back to 1, so that the
  // run, the fit and the dialog's test compute with the offset as typed.
  struct ScaleReset {
    model::engine::State& state;
    ~ScaleReset() { state.sdOfsScale = 1; }
  } scaleReset{s};
  s.sdOfsScale = (Ext(1) - spread).value();
  const Ext step = spread / 3;
  for (;;) {
    for (Ext T = -10;;) {
      const raster::canvas::Colour colour =
          static_cast<raster::canvas::Colour>(truncToInt32((T + 40) * 10000));
      Ext x = 0;
      Ext y = 0;
      Ext r = 0;
      for (Ext day = 0;;) {
        r = model::engine::sdRemaining(s, T.value(), day.value());
        y = r * sy;
        x = day * sx;
        canvas.setPixel(plotX(truncToInt32(x)), plotY(canvas, truncToInt32(y)), colour);
        // A point whose fraction is negative is still drawn, and ends the
        // curve. A step that underflows to 0 (a span of a few denormals on
        // a degenerate window) ends it as well.
        const Ext next = day + Ext(s.dischTime) / 1000;
        const bool stuck = next == day;
        day = next;
        if (r < 0 || !(day < s.dischTime) || stuck) break;
      }
      canvas.textOut(wrapSub(plotX(truncToInt32(x)), 25),
                     wrapSub(plotY(canvas, truncToInt32(y)), 25),
                     text::numtext::integerText(numeric::truncToInt64(T)) + "    ");
      T = T + 5;
      if (T > 70) break;
    }
    const Ext next = Ext(s.sdOfsScale) + step;
    const bool stuck = next == Ext(s.sdOfsScale);
    s.sdOfsScale = next.value();
    if (!(Ext(s.sdOfsScale) < Ext(1) + spread) || stuck) break;
  }
}

// Mode 1: the efficiency against temperature from 50 °C down to −40 °C, one
// curve per discharge current. Reads no edit box and writes nothing.
void drawEfficiency(raster::canvas::Canvas& canvas, const model::engine::State& s,
                    std::string_view separator) {
  const Ext sx = Ext(wrapSub(canvas.outerWidth(), kMargin + kEndGap)) / 90;
  const Ext sy = verticalScale(canvas);

  canvas.setPenColour(raster::canvas::kGrey);
  canvas.setFontColour(raster::canvas::kYellow);

  // Nineteen lines for −40, −35, ... 50 °C; the first lies on the fraction
  // axis.
  Ext T = -45;
  do {
    T = T + 5;
    drawVerticalGridLine(canvas, truncToInt32((T + 40) * sx), integerPart(T), separator);
  } while (T < 50);

  drawFractionGrid(canvas, sy, separator);

  for (const long double current : kCurrents) {
    // 0xFFFFFF less the current in units of 0.1 mCA: the colour value is
    // passed on as computed.
    const raster::canvas::Colour colour =
        static_cast<raster::canvas::Colour>(wrapSub(0xFFFFFF, truncToInt32(Ext(current) * 10000)));
    Ext x = 0;
    Ext y = 0;
    for (Ext temp = 50;;) {
      const Ext e = model::engine::effTotal(s, temp.value(), current);
      y = e * sy;
      x = (temp + 40) * sx;
      canvas.setPixel(plotX(truncToInt32(x)), plotY(canvas, truncToInt32(y)), colour);
      // The point at which the efficiency reaches zero is still drawn and
      // ends the curve.
      temp = temp - kTemperatureStep;
      if (temp <= -40 || !(e > 0)) break;
    }
    canvas.textOut(wrapAdd(plotX(truncToInt32(x)), 20), wrapSub(plotY(canvas, truncToInt32(y)), 25),
                   text::numtext::numberText(current, separator) + "C   ");
  }
}

}  // namespace

int plotX(int px) {
  return wrapAdd(px, kMargin);
}

int plotY(const raster::canvas::Canvas& canvas, int px) {
  return wrapSub(wrapSub(canvas.outerHeight(), px), kMargin);
}

void formPaint(raster::canvas::Canvas& canvas, model::engine::State& state,
               const EditText& editText, std::string_view decimalSeparator) {
  canvas.setPenColour(raster::canvas::kWhite);
  // The horizontal axis runs on to the outer width; the fraction axis stops
  // at y = 50, 45 pixels below where a fraction of 1 lands.
  canvas.moveTo(plotX(0), plotY(canvas, 0));
  canvas.lineTo(canvas.outerWidth(), plotY(canvas, 0));
  canvas.moveTo(plotX(0), plotY(canvas, 0));
  canvas.lineTo(kMargin, kMargin);

  switch (state.plotMode) {
    case 0:
      drawSelfDischarge(canvas, state, editText, decimalSeparator);
      break;
    case 1:
      drawEfficiency(canvas, state, decimalSeparator);
      break;
    default:
      break;
  }
}

}  // namespace plots::sdcp
