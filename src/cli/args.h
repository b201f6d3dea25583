// The command line of gaugelab-cli: which subcommand, its NAME=TEXT
// overrides and its options. Parsing checks everything that can be checked
// without running anything (known names, check-box values, well-formed
// options), so that a mistyped command line fails at once with exit status 2
// instead of after a long run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/gauge_options.h"
#include "cli/schedule_options.h"

namespace cli {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailed = 1,  // the run, plot or fit ended with an error, or the fit failed
  kExitUsage = 2,   // a bad command line or an unreadable file
};

// A problem with the command line or with a file named on it.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// NAME=TEXT: the text typed into the control or dialog box NAME.
struct Override {
  std::string name;
  std::string text;
};

// The size of an image: its outer width and height in pixels, which is also
// the size of the file's picture.
struct ImageSize {
  int width;
  int height;
};

// The largest width and height of an image, in pixels.
inline constexpr int kMaxImageSide = 8192;

// The time graph window's outer size when it spans a 1024-pixel screen.
inline constexpr ImageSize kGraphImageSize{1024, 222};
// The plot window's outer size.
inline constexpr ImageSize kPlotImageSize{696, 480};
// The gauge-accuracy picture's size.
inline constexpr ImageSize kAccuracyImageSize{760, 520};

struct RunCommandOptions {
  std::vector<Override> overrides;
  // --session=FILE.json: the texts of the boxes not given as NAME=TEXT.
  std::optional<std::string> sessionPath;
  std::optional<std::int64_t> stopAfterBlocks;  // 1-based block number
  std::optional<long double> maxDays;           // bound on the simulated time, days
  std::optional<std::string> tracePath;         // "-": standard output
  // A trace row only once this many simulated seconds have passed since
  // the last one written; the last graph point's row is always written.
  std::optional<long double> traceEvery;
  std::optional<std::string> graphPath;
  ImageSize graphSize = kGraphImageSize;
  std::optional<std::string> reportPath;    // the JSON report
  std::optional<std::string> accuracyPath;  // the gauge-accuracy picture
  ImageSize accuracySize = kAccuracyImageSize;
  // The time graph with axes, for a report (PNG, SVG or PDF by extension).
  std::optional<std::string> graphReportPath;
  // One self-contained HTML page: stimulus, settings, figures, warnings,
  // pictures and the listing.
  std::optional<std::string> htmlPath;
  bool dark = false;  // the report pictures on black, as the windows show them
  // The accuracy line after the listing even when standard output is not a
  // terminal.
  bool summary = false;
  // A load profile or a protocol instead of the built-in generators, and
  // the texts of capacity_Ah= and chargeEfficiencyPct=, where given.
  ScheduleChoice schedule;
  // Gauge plugins beside the built-in gauge (--gauge= and its options).
  GaugeChoice gauges;
};

// Which characteristic plot: the engine's plotMode.
enum class PlotKind { SelfDischarge = 0, Efficiency = 1 };

struct PlotOptions {
  PlotKind kind = PlotKind::SelfDischarge;
  std::string outPath;
  ImageSize size = kPlotImageSize;
  std::vector<Override> overrides;
  std::optional<std::string> sessionPath;
};

// The grid's rows as texts: temperature, days, percent.
using PointTexts = std::array<std::array<std::string, 3>, 20>;

struct FitOptions {
  std::string pointsPath;  // empty: the session's points
  std::vector<Override> overrides;
  std::optional<std::string> sessionPath;
  // The session's grid, taken when no points file is given.
  std::optional<PointTexts> sessionPoints;
  std::optional<std::string> reportPath;  // the fit's diagnostics as JSON
  bool refine = false;                    // also print the minimax refinement
  // The points against the fitted curves (PNG, SVG or PDF by extension).
  std::optional<std::string> picturePath;
};

enum class CommandKind { Help, Version, Run, Plot, Fit };

struct Command {
  CommandKind kind = CommandKind::Help;
  std::string helpTopic;  // Help: empty for all, or "run", "plot", "fit", "study"
  RunCommandOptions run;
  PlotOptions plot;
  FitOptions fit;
};

// Whether a command ("run", "plot", "fit") takes the box NAME.
bool takesName(std::string_view name, std::string_view command);
// Refuses a text a command's box cannot take before anything runs (a check
// box's text other than 0 or 1, a converter the model cannot have): throws
// UsageError.
void checkOverride(const Override& o, std::string_view command);

// Throws UsageError naming the problem.
Command parseCommandLine(const std::vector<std::string>& args);

// The help: everything, or one command's part ("run", "plot", "fit").
std::string usageText(std::string_view topic = {});

}  // namespace cli
