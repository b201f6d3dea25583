// gaugelab-cli: runs, plots and fits of the cell model without the desktop
// program's windows, for scripts that keep and compare results.

#include <iostream>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/fit_command.h"
#include "cli/plot_command.h"
#include "cli/run_command.h"
#include "cli/study_command.h"

#ifndef GAUGELAB_VERSION
#define GAUGELAB_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  try {
    if (args.size() > 1 && args[1] == "study") return cli::studyCommand(args);
    const cli::Command command = cli::parseCommandLine(args);
    switch (command.kind) {
      case cli::CommandKind::Help:
        std::cout << cli::usageText() << '\n' << cli::studyUsageText();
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
