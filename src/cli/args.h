// The command line of gaugelab-cli: which subcommand, its NAME=TEXT
// overrides and its options. Parsing checks everything that can be checked
// without running anything (known names, check-box values, well-formed
// options), so that a mistyped command line fails at once with exit status 2
// instead of after a long run.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailed = 1,  // the run or the fit ended with an error, or the fit failed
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

struct RunOptions {
  std::vector<Override> overrides;
  std::optional<std::int64_t> stopAfterBlocks;  // 1-based block number
  std::optional<std::string> tracePath;
};

struct FitOptions {
  std::string pointsPath;
  std::vector<Override> overrides;
};

enum class CommandKind { Help, Version, Run, Fit };

struct Command {
  CommandKind kind = CommandKind::Help;
  RunOptions run;
  FitOptions fit;
};

// Throws UsageError naming the problem.
Command parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

}  // namespace cli
