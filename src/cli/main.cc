// gaugelab-cli: runs, plots and fits of the cell model without the desktop
// program's windows, for scripts that keep and compare results.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/fit_command.h"
#include "cli/plot_command.h"
#include "cli/run_command.h"
#include "cli/session_option.h"
#include "cli/study_command.h"
#include "cli/study_options.h"

#ifndef GAUGELAB_VERSION
#define GAUGELAB_VERSION "unknown"
#endif

namespace {

// A result that did not reach standard output (a full disk, a closed pipe)
// is an error like any other file that cannot be written: the caller must
// not take the missing output for a result.
int checkedStandardOutput(int status) {
  std::cout.flush();
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && std::cout.good() && std::ferror(stdout) == 0) return status;
  std::cerr << "gaugelab-cli: cannot write standard output"
            << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
  return status == cli::kExitOk ? cli::kExitUsage : status;
}

int runTool(const std::vector<std::string>& args) {
  try {
    if (args.size() > 1 && args[1] == "study") {
      if (std::any_of(args.begin() + 2, args.end(),
                      [](const std::string& a) { return a == "--help" || a == "-h"; })) {
        std::cout << cli::studyUsageText();
        return cli::kExitOk;
      }
      return cli::studyCommand(args);
    }
    cli::Command command = cli::parseCommandLine(args);
    cli::applySession(command, std::cerr);
    switch (command.kind) {
      case cli::CommandKind::Help:
        if (command.helpTopic.empty())
          std::cout << cli::usageText() << '\n' << cli::studyUsageText();
        else if (command.helpTopic == "study")
          std::cout << cli::studyUsageText();
        else
          std::cout << cli::usageText(command.helpTopic);
        return cli::kExitOk;
      case cli::CommandKind::Version:
        std::cout << "gaugelab-cli " GAUGELAB_VERSION "\n";
        return cli::kExitOk;
      case cli::CommandKind::Run:
        return cli::runCommand(command.run);
      case cli::CommandKind::Plot:
        return cli::plotCommand(command.plot);
      case cli::CommandKind::Fit:
        return cli::fitCommand(command.fit);
    }
  } catch (const cli::UsageError& e) {
    std::cerr << "gaugelab-cli: " << e.what() << '\n';
    return cli::kExitUsage;
  }
  return cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  return checkedStandardOutput(runTool(std::vector<std::string>(argv, argv + argc)));
}
