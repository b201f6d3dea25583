#include "cli/plot_command.h"

#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/controls.h"
#include "core/canvas.h"
#include "core/engine.h"
#include "core/image_canvas.h"
#include "core/numtext.h"
#include "core/sdcp.h"

namespace cli {

namespace {

// The text of a control window box: as given on the command line, or the
// box's default.
std::string boxText(const PlotOptions& options, std::string_view name) {
  for (const Override& o : options.overrides)
    if (o.name == name) return o.text;
  for (const auto& box : kPlotBoxes)
    if (box[0] == name) return std::string(box[1]);
  throw std::logic_error("the plot read a box the tool does not have: " + std::string(name));
}

bool given(const PlotOptions& options, std::string_view name) {
  for (const Override& o : options.overrides)
    if (o.name == name) return true;
  return false;
}

}  // namespace

int plotCommand(const PlotOptions& options) {
  engine::State& s = engine::state;
  // The whole outer rectangle is the picture: the client area has the outer
  // size, so nothing the window would clip at its frame is lost.
  canvas::ImageCanvas image(options.size.width, options.size.height);
  try {
    // Typing into the time span box converts it at once, before any button
    // is pressed; the box's default text is already the engine's start
    // value.
    if (given(options, "inpDischTime"))
      s.dischTime = numtext::textToNumber(boxText(options, "inpDischTime"), ".");
    // The plot button: the mode, a black window erased at once, the paint.
    s.plotMode = static_cast<std::uint8_t>(options.kind);
    image.setWindowColour(canvas::kBlack);
    image.erase();
    sdcp::formPaint(
        image, [&options](std::string_view name) { return boxText(options, name); }, ".");
  } catch (const std::exception& e) {
    // A picture cut short by an error is not what the user asked for.
    std::cout << "error: " << e.what() << '\n';
    return kExitFailed;
  }

  try {
    image.writePng(options.outPath);
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
  return kExitOk;
}

}  // namespace cli
