#include "cli/run_command.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "cli/controls.h"
#include "cli/headless_host.h"
#include "cli/progress_bar.h"
#include "core/image_canvas.h"
#include "core/run.h"

namespace cli {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string systemError(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

int runCommand(const RunOptions& options) {
  ControlTexts controls = runDefaults();
  for (const Override& o : options.overrides) {
    if (controls.texts.count(o.name)) controls.texts[o.name] = o.text;
    if (controls.checks.count(o.name)) controls.checks[o.name] = o.text == "1";
  }

  File trace;
  if (options.tracePath) {
    trace.reset(std::fopen(options.tracePath->c_str(), "w"));
    if (!trace) throw UsageError(systemError("cannot write", *options.tracePath));
  }
  // The image file is opened now, so that a path that cannot be written
  // fails before the run rather than after it; the picture goes in at the
  // end.
  File graphFile;
  std::optional<canvas::ImageCanvas> graph;
  if (options.graphPath) {
    graphFile.reset(std::fopen(options.graphPath->c_str(), "wb"));
    if (!graphFile) throw UsageError(systemError("cannot write", *options.graphPath));
    graph.emplace(options.graphSize.width, options.graphSize.height);
  }

  HeadlessHost host(std::move(controls));
  if (options.stopAfterBlocks) host.stopAtBlock(*options.stopAfterBlocks);
  if (trace) host.traceTo(trace.get());
  if (graph) host.drawGraphOn(&*graph);
  ProgressBar progress(stderr);
  host.showProgress(&progress);

  std::optional<std::string> error;
  try {
    storeSelfDischargeBoxes(options.overrides);
    run::btnSimulClick(host);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // The run's own message ends it as well: "internal error".
  if (!error && !host.messages().empty()) error = host.messages().back();
  progress.clear();

  for (const std::string& line : host.listing()) std::cout << line << '\n';
  std::cout << "inpsOfs: " << host.text(settings::Key::inpsOfs) << '\n';
  if (error) std::cout << "error: " << *error << '\n';
  std::cout.flush();

  if (trace) {
    const bool written = std::ferror(trace.get()) == 0;
    if (std::fclose(trace.release()) != 0 || !written)
      throw UsageError(systemError("cannot write", *options.tracePath));
  }
  // What the window shows when the run has returned, however it ended.
  if (graph) {
    const std::vector<std::uint8_t> png = graph->pngBytes();
    const bool written = std::fwrite(png.data(), 1, png.size(), graphFile.get()) == png.size();
    if (std::fclose(graphFile.release()) != 0 || !written)
      throw UsageError(systemError("cannot write", *options.graphPath));
  }
  return error ? kExitFailed : kExitOk;
}

}  // namespace cli
