// The worker processes a study runs its scenarios in. Each worker is
// forked from the tool, which never runs the model itself, runs one scenario
// after another (each on a model of its own) and hands each outcome back
// over a pipe. The scenarios need no process of their own to be right; the
// processes are there so that a crash, or a scenario that exhausts its
// memory, fails that scenario only, and so that Ctrl-C or a batch system's
// signal can stop a study at once, with its finished rows kept.
#pragma once

#include <signal.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <vector>

#include "cli/args.h"
#include "cli/study_scenario.h"

namespace cli {

// Catches SIGINT, SIGTERM and SIGHUP while alive: Ctrl-C, a batch system's
// cancel or time limit (sent to the whole process group) and a closed
// terminal all stop the study cleanly, its finished rows written.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[std::size(kSignals)]{};
};

// The workers a study runs at once: as many as asked (one per core when not
// asked), but no more than the cores, since more only share them, and no
// more than the descriptors allow: each worker holds two pipe ends here,
// and a new one four while it starts.
unsigned jobsFor(unsigned asked);

// Runs the tasks' scenarios in up to `jobs` worker processes forked from
// this process, which never runs the model itself, and calls
// done(task, outcome) in the order they finish. A worker that dies fails
// its scenario only and is replaced. Returns false if stopped by Ctrl-C,
// with the unfinished tasks not reported. A scenario's gauge plugin runs
// inside its worker as `gaugeOptions` say (in a child process of the
// worker unless in-process).
bool runPool(const std::vector<std::vector<Override>>& tasks, unsigned jobs,
             const std::function<void(std::size_t task, const Outcome& outcome)>& done,
             const std::function<void()>& progress, const ScenarioGaugeOptions& gaugeOptions = {});

}  // namespace cli
