// The characteristic plots: in mode 0 the self-discharge characteristics
// (remaining fraction against storage days, one curve per temperature, one
// family per offset scaling), in mode 1 the discharge-efficiency
// characteristics (efficiency against temperature, one curve per current).
// Everything is recomputed on every paint. A mode-0 paint is also how the
// control window's K, k and ofs boxes reach the model: it converts them into
// the engine and sweeps sdOfsScale for the families, setting it back to 1
// when they are drawn.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/model/engine.h"
#include "core/model/settings.h"
#include "core/raster/canvas.h"

namespace plots::sdcp {

// Reads the text of one of the control window's edit boxes (inpSelDisSpread,
// inpSelfDischarge, inpk, inpKb).
using EditText = std::function<std::string(model::settings::Key key)>;

int plotX(int px);
int plotY(const raster::canvas::Canvas& canvas, int px);

// The paint handler's drawing in the state's plotMode, with the state's
// laws; mode 0 writes the boxes into the state. Conversion and
// floating-point errors propagate, with what was drawn and stored before them
// left in place.
void formPaint(raster::canvas::Canvas& canvas, model::engine::State& state,
               const EditText& editText, std::string_view decimalSeparator);

}  // namespace plots::sdcp
