#include "cli/plot_command.h"

#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/controls.h"
#include "cli/files_apart.h"
#include "core/model/engine.h"
#include "core/plots/sdcp.h"
#include "core/raster/canvas.h"
#include "core/raster/image_canvas.h"
#include "core/text/numtext.h"

namespace cli {

namespace {

// The text of a control window box: as given on the command line, or the
// box's default.
std::string boxText(const PlotOptions& options, model::settings::Key key) {
  const std::string_view name = model::settings::row(key).name;
  for (const Override& o : options.overrides)
    if (o.name == name) return o.text;
  return std::string(model::settings::row(key).defaultText);
}

bool given(const PlotOptions& options, model::settings::Key key) {
  for (const Override& o : options.overrides)
    if (o.name == model::settings::row(key).name) return true;
  return false;
}

}  // namespace

int plotCommand(const PlotOptions& options) {
  // A box the plot reads whose text is not a number is named before
  // anything is drawn: the time span converts as soon as it is typed, and
  // the self-discharge plot reads the others; the efficiency plot reads none.
  for (const Override& o : options.overrides)
    if (o.name == model::settings::row(model::settings::Key::inpDischTime).name ||
        options.kind == PlotKind::SelfDischarge)
      checkConverts(o.name, o.text);
  // The picture may go to standard output: the command writes nothing
  // else there but an error, and then no picture.
  std::vector<NamedFile> inputs;
  if (options.sessionPath) inputs.push_back({"--session", *options.sessionPath});
  checkFilesApart(inputs, {{"--out", options.outPath}}, false);
  model::engine::Model model;
  model::engine::State& s = model.state;
  // The whole outer rectangle is the picture: the client area has the outer
  // size, so nothing the window would clip at its frame is lost.
  raster::canvas::ImageCanvas image(options.size.width, options.size.height);
  try {
    // Typing into the time span box converts it at once, before any button
    // is pressed; the box's default text is already the engine's start
    // value.
    if (given(options, model::settings::Key::inpDischTime))
      s.dischTime =
          text::numtext::textToNumber(boxText(options, model::settings::Key::inpDischTime), ".");
    // The plot button: the mode, a black window erased at once, the paint.
    s.plotMode = static_cast<std::uint8_t>(options.kind);
    image.setWindowColour(raster::canvas::kBlack);
    image.erase();
    plots::sdcp::formPaint(
        image, s, [&options](model::settings::Key key) { return boxText(options, key); }, ".");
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
