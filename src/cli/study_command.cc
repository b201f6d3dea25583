#include "cli/study_command.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <set>
#include <string_view>

#include "cli/args.h"
#include "cli/command_line.h"
#include "cli/controls.h"
#include "cli/files_apart.h"
#include "cli/headless_host.h"
#include "cli/progress_bar.h"
#include "cli/schedule_options.h"
#include "core/accuracy.h"
#include "core/atomic_file.h"
#include "core/cairo_canvas.h"
#include "core/engine.h"
#include "core/html_report.h"
#include "core/image_canvas.h"
#include "core/numtext.h"
#include "core/report_plot.h"
#include "core/report_text.h"
#include "core/run.h"
#include "core/stimulus.h"
#include "core/study.h"
#include "core/study_plot.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// Exit status of a study stopped by Ctrl-C: the shell's for SIGINT.
constexpr int kExitInterrupted = 130;

// The stimulus options, as a study's columns: the names `run` takes them by.
constexpr std::string_view kProfileColumn = "profile";
constexpr std::string_view kProtocolColumn = "protocol";
constexpr std::string_view kChargePositiveColumn = "charge-positive";
constexpr std::string_view kRepeatColumn = "repeat";
constexpr std::string_view kCapacityColumn = "capacity_Ah";
constexpr std::string_view kEfficiencyColumn = "chargeEfficiencyPct";
// A bound on a scenario's simulated time, as run's --max-days takes it.
constexpr std::string_view kMaxDaysColumn = "max_days";

bool isScheduleColumn(std::string_view name) {
  for (const std::string_view c :
       {kProfileColumn, kProtocolColumn, kChargePositiveColumn, kRepeatColumn, kCapacityColumn,
        kEfficiencyColumn, kMaxDaysColumn})
    if (name == c) return true;
  return false;
}

// The names a scenario may set: those `run` takes.
bool isRunSetting(std::string_view name) {
  return findRunControl(name) != nullptr || isSelfDischargeBox(name) || isScheduleColumn(name);
}

// The text a setting has when a scenario leaves it empty.
std::string defaultText(std::string_view name) {
  if (findRunControl(name) != nullptr || isPlotBox(name))
    return std::string(settings::row(*settings::find(name)).defaultText);
  if (name == kChargePositiveColumn || name == kRepeatColumn) return "0";
  return {};
}

// A number of days above 0, as run's --max-days takes it; none otherwise.
std::optional<long double> daysOf(std::string_view text) {
  long double days = 0;
  try {
    days = numtext::textToNumber(text, ".");
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!(days > 0) || days > std::numeric_limits<double>::max()) return std::nullopt;
  return days;
}

// ---- Files --------------------------------------------------------------------

// A study file, read to its end but no further than the study reader
// accepts: a small file takes a small buffer.
std::string readBounded(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read '" + path + "': " + std::strerror(errno));
  std::string text;
  char buffer[1 << 16];
  while (text.size() <= study::kMaxFileBytes) {
    in.read(buffer, sizeof buffer);
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (!in) break;
  }
  if (in.bad()) throw UsageError("cannot read '" + path + "'");
  return text;
}

// A results table, read as it streams in: a table is as long as its study.
study::Results readTable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read '" + path + "': " + std::strerror(errno));
  study::Results results = study::readResults(in, path);
  if (in.bad()) throw UsageError("cannot read '" + path + "'");
  return results;
}

// ---- One scenario ---------------------------------------------------------------

struct Outcome {
  std::string end;
  std::string message;
  std::vector<std::string> listing;
  std::string learnedOffset;
  // The accuracy figures' cells, in the order of accuracy::kFigureNames,
  // and the warnings' kinds; empty when the run never started.
  std::vector<std::string> figures;
  std::string warnings;
};

// The tracker's figures and warnings as the results table's cells.
void takeAccuracy(const accuracy::Tracker& tracker, Outcome& outcome) {
  for (const std::optional<double>& value : accuracy::figureValues(tracker.figures()))
    outcome.figures.push_back(study::figureText(value));
  for (const accuracy::Warning& w : tracker.warnings()) {
    if (!outcome.warnings.empty()) outcome.warnings += study::kWarningSeparator;
    outcome.warnings += accuracy::kindName(w.kind);
  }
}

// The tool's host, except that a block's listing is kept as the model's
// state and written out only once, after the run: the same lines, without
// formatting fourteen numbers at every one of a long run's blocks.
class ScenarioHost : public HeadlessHost {
 public:
  using HeadlessHost::HeadlessHost;
  void showStatus() override {
    shown_ = model().state;
    anyShown_ = true;
    // Stop at the end of the block that reaches the bound, as run
    // --max-days does.
    if (simTimeLimit_ && model().state.simTime >= *simTimeLimit_) run::btnSimStopClick(model());
  }
  // A bound on the simulated time, s.
  void stopAtSimTime(long double seconds) { simTimeLimit_ = seconds; }
  std::vector<std::string> finalListing() const {
    return anyShown_ ? engine::statusLines(shown_, ".") : listing();
  }

 private:
  engine::State shown_;
  bool anyShown_ = false;
  std::optional<long double> simTimeLimit_;
};

// The scenario's stimulus options, checked together as `run` checks its
// options; the first problem's text, or none.
std::optional<std::string> scheduleProblem(const ScheduleChoice& c) {
  if (c.profilePath && c.protocolPath) return "profile and protocol exclude each other";
  const bool schedule = c.profilePath || c.protocolPath;
  if (c.repeat && !schedule) return "repeat needs a profile or a protocol";
  if (c.chargePositive && !c.profilePath) return "charge-positive needs a profile";
  if (c.capacityAh && !schedule) return "capacity_Ah needs a profile or a protocol";
  if (c.chargeEfficiencyPct && !schedule)
    return "chargeEfficiencyPct needs a profile or a protocol";
  return std::nullopt;
}

std::string_view endCell(run::RunEnd end) {
  switch (end) {
    case run::RunEnd::Empty:
      return study::kEndEmpty;
    case run::RunEnd::ScheduleEnded:
      return study::kEndScheduleEnded;
    default:
      return accuracy::endName(end);
  }
}

// The scenario as `gaugelab-cli run NAME=TEXT ...` runs it, with
// --profile=PATH and the other stimulus options where its columns give them.
Outcome runScenario(const std::vector<Override>& overrides) {
  Outcome outcome;
  const auto fail = [&outcome](std::string message) {
    outcome.end = study::kEndError;
    outcome.message = std::move(message);
    return outcome;
  };
  ScheduleChoice choice;
  std::optional<long double> maxDays;
  std::vector<Override> settingsGiven;
  for (const Override& o : overrides) {
    const settings::Setting* c = findRunControl(o.name);
    const bool flag = o.name == kChargePositiveColumn || o.name == kRepeatColumn;
    if (((c && c->kind == settings::Kind::CheckBox) || flag) && o.text != "0" && o.text != "1")
      return fail((flag ? "" : "check box ") + o.name + " takes 0 or 1, not '" + o.text + "'");
    if (o.name == kProfileColumn)
      choice.profilePath = o.text;
    else if (o.name == kProtocolColumn)
      choice.protocolPath = o.text;
    else if (o.name == kChargePositiveColumn)
      choice.chargePositive = o.text == "1";
    else if (o.name == kRepeatColumn)
      choice.repeat = o.text == "1";
    else if (o.name == kCapacityColumn)
      choice.capacityAh = o.text;
    else if (o.name == kEfficiencyColumn)
      choice.chargeEfficiencyPct = o.text;
    else if (o.name == kMaxDaysColumn) {
      maxDays = daysOf(o.text);
      if (!maxDays) return fail("max_days takes a number of days above 0, not '" + o.text + "'");
    } else
      settingsGiven.push_back(o);
  }
  if (const std::optional<std::string> problem = scheduleProblem(choice)) return fail(*problem);
  // Each scenario reads its file again, which a pipe or a device cannot
  // give twice (or ever ends, as /dev/zero).
  for (const auto& [path, what] :
       {std::pair{&choice.profilePath, "profile"}, std::pair{&choice.protocolPath, "protocol"}}) {
    struct stat st {};
    if (*path && ::stat((*path)->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return fail(**path + ": the " + what + " must be a regular file");
  }
  std::optional<stimulus_file::Loaded> schedule;
  long double chargeEfficiency = 1;
  try {
    schedule = loadSchedule(choice);
    chargeEfficiency = chargeEfficiencyOf(choice);
  } catch (const UsageError& e) {
    return fail(e.what());
  }

  ControlTexts controls = runDefaults();
  for (const Override& o : settingsGiven) {
    if (controls.texts.count(o.name)) controls.texts[o.name] = o.text;
    if (controls.checks.count(o.name)) controls.checks[o.name] = o.text == "1";
  }
  // A text that is no number fails the scenario before its run, as the lone
  // run refuses it before it starts: no listing, no figures.
  try {
    checkNumbersConvert(controls, settingsGiven);
  } catch (const UsageError& e) {
    return fail(e.what());
  }
  // Every scenario is a simulation of its own, from the program's start
  // state.
  engine::Model model;
  ScenarioHost host(model, std::move(controls));
  if (maxDays) host.stopAtSimTime(*maxDays * 86400.0L);
  outcome.end = study::kEndEmpty;
  try {
    storeSelfDischargeBoxes(model.state, settingsGiven);
    if (schedule) {
      stimulus::BuiltInGenerators generators(model.state);
      const std::unique_ptr<stimulus::Stimulus> stimulus =
          schedule->makeStimulus(generators, model.state);
      outcome.end = endCell(run::btnSimulClick(
          model, host, {stimulus::Evaluation::Fast, stimulus.get(), chargeEfficiency}));
    } else {
      outcome.end = endCell(run::btnSimulClick(model, host));
    }
  } catch (const std::exception& e) {
    outcome.end = study::kEndError;
    outcome.message = e.what();
  }
  if (outcome.end != study::kEndError && !host.messages().empty()) {
    outcome.end = study::kEndInternalError;
    outcome.message = host.messages().back();
  }
  outcome.listing = host.finalListing();
  outcome.learnedOffset = host.text(settings::Key::inpsOfs);
  takeAccuracy(host.tracker(), outcome);
  return outcome;
}

// The outcome over the pipe: each text as its length, a colon, its bytes.
std::string encode(const Outcome& o) {
  std::string bytes;
  const auto put = [&bytes](const std::string& s) {
    bytes += std::to_string(s.size()) + ":" + s;
  };
  put(o.end);
  put(o.message);
  put(o.learnedOffset);
  put(std::to_string(o.listing.size()));
  for (const std::string& line : o.listing) put(line);
  put(std::to_string(o.figures.size()));
  for (const std::string& figure : o.figures) put(figure);
  put(o.warnings);
  return bytes;
}

std::optional<Outcome> decode(std::string_view bytes) {
  const auto get = [&bytes](std::string& s) {
    const std::size_t colon = bytes.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 9) return false;
    std::size_t n = 0;
    for (const char c : bytes.substr(0, colon)) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (bytes.size() - colon - 1 < n) return false;
    s.assign(bytes.substr(colon + 1, n));
    bytes.remove_prefix(colon + 1 + n);
    return true;
  };
  Outcome o;
  std::string count;
  if (!get(o.end) || !get(o.message) || !get(o.learnedOffset) || !get(count)) return {};
  if (count.empty() || count.size() > 3) return {};
  o.listing.resize(std::stoul(count));
  for (std::string& line : o.listing)
    if (!get(line)) return {};
  if (!get(count) || count.empty() || count.size() > 3) return {};
  o.figures.resize(std::stoul(count));
  for (std::string& figure : o.figures)
    if (!get(figure)) return {};
  if (!get(o.warnings) || !bytes.empty()) return {};
  return o;
}

// ---- Ctrl-C and the batch system's signals ------------------------------------------

// The signal that stopped the study (SIGINT, SIGTERM, SIGHUP), 0 while none.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int signal) {
  interrupted = signal;
}

// Catches SIGINT, SIGTERM and SIGHUP while alive: Ctrl-C, a batch system's
// cancel or time limit (sent to the whole process group) and a closed
// terminal all stop the study cleanly, its finished rows written.
class InterruptGuard {
 public:
  InterruptGuard() {
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &old_[i]);
  }
  ~InterruptGuard() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old_[i], nullptr);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[std::size(kSignals)]{};
};

// ---- The pool of workers ------------------------------------------------------------

// The descriptors the study keeps besides its workers' pipes: the standard
// streams, the outputs held open, a table being read, and some to spare.
constexpr long kOwnDescriptors = 32;

unsigned coresAvailable() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

// The workers a study runs at once: as many as asked (one per core when not
// asked), but no more than the cores, since more only share them, and no
// more than the descriptors allow: each worker holds two pipe ends here,
// and a new one four while it starts.
unsigned jobsFor(unsigned asked) {
  const unsigned cores = coresAvailable();
  unsigned jobs = asked ? std::min(asked, cores) : cores;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const long spare = (static_cast<long>(limit.rlim_cur) - kOwnDescriptors - 2) / 2;
    jobs = static_cast<unsigned>(std::clamp<long>(spare, 1, jobs));
  }
  return jobs;
}

// Writes all of the bytes; false if the other end has gone.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A worker process: it reads task numbers, one per line, and answers each
// with the outcome's length, a newline and the outcome. Every scenario
// runs on a model of its own, from the program's start state.
[[noreturn]] void workerMain(const std::vector<std::vector<Override>>& tasks, int in, int out) {
  std::string pending;
  for (;;) {
    const std::size_t newline = pending.find('\n');
    if (newline == std::string::npos) {
      char buffer[64];
      const ssize_t n = read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(0);  // no more tasks
      pending.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    const std::size_t task = std::stoul(pending.substr(0, newline));
    pending.erase(0, newline + 1);
    const std::string bytes = encode(runScenario(tasks.at(task)));
    if (!writeAll(out, std::to_string(bytes.size()) + "\n" + bytes)) _exit(3);
  }
}

struct Worker {
  pid_t pid = -1;
  int toWorker = -1;
  int fromWorker = -1;
  std::optional<std::size_t> task;  // the scenario under way
  std::string bytes;                // what has arrived of its outcome
};

// Runs the tasks' scenarios in up to `jobs` worker processes forked from
// this process, which never runs the model itself, and calls
// done(task, outcome) in the order they finish. A worker that dies fails
// its scenario only and is replaced. Returns false if stopped by Ctrl-C,
// with the unfinished tasks not reported.
template <typename Done, typename Progress>
bool runPool(const std::vector<std::vector<Override>>& tasks, unsigned jobs, Done done,
             Progress progress) {
  std::vector<Worker> workers;
  std::size_t next = 0;
  const pid_t study = getpid();
  const auto startWorker = [&]() {
    int down[2], up[2];
    if (pipe(down) != 0) throw UsageError(std::string("cannot start a worker: ") + std::strerror(errno));
    if (pipe(up) != 0) {
      close(down[0]);
      close(down[1]);
      throw UsageError(std::string("cannot start a worker: ") + std::strerror(errno));
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      for (const int fd : {down[0], down[1], up[0], up[1]}) close(fd);
      throw UsageError(std::string("cannot start a worker: ") + std::strerror(errno));
    }
    if (pid == 0) {
      // A worker dies with its study, however the study ends (kill -9
      // included), instead of running on as an orphan; a study that ended
      // before this was set has already left it to another parent.
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != study) _exit(4);
      // The study decides when to stop, not the terminal.
      signal(SIGINT, SIG_IGN);
      signal(SIGTERM, SIG_DFL);
      signal(SIGHUP, SIG_DFL);
      signal(SIGPIPE, SIG_DFL);
      // Only this worker's own pipe ends stay open, so that each worker sees
      // the end of its tasks when the study closes its pipe.
      for (const Worker& w : workers) {
        close(w.toWorker);
        close(w.fromWorker);
      }
      close(down[1]);
      close(up[0]);
      workerMain(tasks, down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    Worker w;
    w.pid = pid;
    w.toWorker = down[1];
    w.fromWorker = up[0];
    workers.push_back(std::move(w));
  };
  const auto reap = [](Worker& w) {
    if (w.toWorker >= 0) close(w.toWorker);
    close(w.fromWorker);
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  };
  // Gives the worker its next task, or tells it there is none.
  const auto feed = [&](Worker& w) {
    if (next < tasks.size() && !interrupted) {
      w.task = next;
      if (writeAll(w.toWorker, std::to_string(next) + "\n")) {
        ++next;
        return;
      }
      w.task.reset();  // the worker has died; the pipe's end says why
      return;
    }
    close(w.toWorker);
    w.toWorker = -1;
  };

  // Whatever ends the pool (an error starting a worker or watching them,
  // a signal), no worker it started outlives it: each is killed and reaped.
  struct KillOnExit {
    std::vector<Worker>& workers;
    const std::function<int(Worker&)>& reap;
    ~KillOnExit() {
      for (const Worker& w : workers) kill(w.pid, SIGKILL);
      for (Worker& w : workers) reap(w);
    }
  };
  const std::function<int(Worker&)> reapWorker = reap;
  const KillOnExit killOnExit{workers, reapWorker};

  // A worker ignores a broken pipe to the study and the study one to a
  // worker: both see the other's end as a failed write instead.
  struct sigaction ignore {}, oldPipe {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &oldPipe);
  struct RestorePipe {
    const struct sigaction& old;
    ~RestorePipe() { sigaction(SIGPIPE, &old, nullptr); }
  } const restorePipe{oldPipe};

  const unsigned count = static_cast<unsigned>(std::min<std::size_t>(jobs, tasks.size()));
  for (unsigned i = 0; i < count; ++i) {
    startWorker();
    feed(workers.back());
  }
  while (!workers.empty() && !interrupted) {
    std::vector<pollfd> fds;
    for (const Worker& w : workers) fds.push_back({w.fromWorker, POLLIN, 0});
    // A short timeout keeps the progress line moving and notices a Ctrl-C
    // that arrived just before the poll.
    const int ready = poll(fds.data(), fds.size(), 250);
    if (ready < 0 && errno != EINTR)
      throw UsageError(std::string("cannot watch the workers: ") + std::strerror(errno));
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Worker& w = workers[i];
      char buffer[4096];
      const ssize_t n = read(w.fromWorker, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        w.bytes.append(buffer, static_cast<std::size_t>(n));
        // A whole answer: its length, a newline, the outcome.
        const std::size_t newline = w.bytes.find('\n');
        if (newline == std::string::npos || newline > 12) continue;
        const std::size_t length = std::stoul(w.bytes.substr(0, newline));
        if (w.bytes.size() - newline - 1 < length) continue;
        std::optional<Outcome> outcome = decode(std::string_view(w.bytes).substr(newline + 1, length));
        w.bytes.erase(0, newline + 1 + length);
        if (!w.task) continue;  // cannot happen: a worker answers only what it is given
        if (!outcome) {
          outcome.emplace();
          outcome->end = study::kEndError;
          outcome->message = "the worker's answer could not be read";
        }
        const std::size_t task = *w.task;
        w.task.reset();
        done(task, *outcome);
        feed(w);
        continue;
      }
      // The worker has ended: after its last task, or dying in one.
      const int status = reap(w);
      const std::optional<std::size_t> task = w.task;
      workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(i));
      // A worker ended by the signal that also stops the study (a batch
      // system's cancel sent to the whole group) did not fail: its scenario
      // is left to run again, as one the study never started.
      if (task && WIFSIGNALED(status) && WTERMSIG(status) == interrupted) continue;
      if (task) {
        // A worker that died (out of memory, a crash) fails its scenario only.
        Outcome failed;
        failed.end = study::kEndError;
        failed.message = WIFSIGNALED(status)
                             ? "the worker was ended by signal " + std::to_string(WTERMSIG(status))
                             : "the worker ended without a result";
        done(*task, failed);
        if (next < tasks.size()) {
          startWorker();
          feed(workers.back());
        }
      }
    }
    progress();
  }
  if (!interrupted && next < tasks.size())
    throw UsageError("the worker processes ended before the study was done");
  return !interrupted;
}

std::string clockText(double seconds) {
  const auto s = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

// ---- The command ---------------------------------------------------------------------

struct StudyOptions {
  std::optional<std::string> studyPath;
  std::vector<study::Variation> variations;
  std::string outPath;
  std::optional<std::string> jsonPath;
  unsigned jobs = 0;  // 0: one per core
  bool resume = false;
  bool retryErrors = false;  // --resume runs the rows that ended with an error again
  // A bound on every scenario's simulated time (days, as its text) where
  // the scenario has no max_days of its own.
  std::optional<std::string> maxDays;
  // "DONE/TOTAL" on standard output as scenarios finish, for a program that
  // follows the study (the desktop program's progress window).
  bool progressLines = false;
  study::Shard shard;
  std::optional<std::string> plotPath;
  std::optional<std::string> plotFigure;
  std::optional<std::string> plotX;
  std::optional<std::string> plotLines;
  int plotWidth = 800;
  int plotHeight = 500;
  // One page with the results table and the study's picture.
  std::optional<std::string> htmlPath;
  bool dark = false;  // the picture on black
};

// The figure drawn when none is chosen: how far the gauge was off at worst.
constexpr std::string_view kPlotFigure = "max_abs_error_pct";

// A file named by --NAME=FILE: refused when empty.
void checkPath(std::string_view name, const std::optional<std::string>& path) {
  if (path && path->empty())
    throw UsageError("malformed option '" + std::string(name) + "=' (no file)");
}

StudyOptions parseStudy(const std::vector<std::string>& args) {
  StudyOptions options;
  std::vector<std::string> variations, sizes;
  std::optional<std::string> out, jobs, shard;
  CommandLine line("study");
  line.values("--vary", "NAME=a,b,c", variations);
  line.value("--out", "RESULTS.csv", out);
  line.value("--json", "RESULTS.json", options.jsonPath);
  line.value("--jobs", "N", jobs);
  line.flag("--resume", options.resume, true);
  line.flag("--retry-errors", options.retryErrors, true);
  line.value("--max-days", "N", options.maxDays);
  line.flag("--progress-lines", options.progressLines, true);
  line.value("--shard", "K/N", shard);
  line.value("--plot", "FILE.png", options.plotPath);
  line.value("--html", "FILE.html", options.htmlPath);
  line.flag("--dark", options.dark);
  line.value("--plot-figure", "COLUMN", options.plotFigure);
  line.value("--plot-x", "NAME", options.plotX);
  line.value("--plot-lines", "NAME", options.plotLines);
  // The last --size counts.
  line.values("--size", "WxH", sizes);
  const std::vector<std::string> words = line.read(args, 2);
  try {
    for (const std::string& v : variations)
      options.variations.push_back(study::parseVariation(v, isRunSetting));
    checkPath("--out", out);
    checkPath("--json", options.jsonPath);
    if (jobs) {
      const std::string& n = *jobs;
      if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(n) < 1)
        throw UsageError("malformed option '--jobs=" + n + "' (N from 1 to 9999)");
      options.jobs = static_cast<unsigned>(std::stoi(n));
    }
    if (options.maxDays && !daysOf(*options.maxDays))
      throw UsageError("malformed option '--max-days=" + *options.maxDays +
                       "' (N is a number of days above 0)");
    if (shard) options.shard = study::parseShard(*shard);
    checkPath("--plot", options.plotPath);
    checkPath("--html", options.htmlPath);
    checkPath("--plot-figure", options.plotFigure);
    checkPath("--plot-x", options.plotX);
    checkPath("--plot-lines", options.plotLines);
    for (const std::string& size : sizes) {
      int w = 0, h = 0;
      char tail = 0;
      if (std::sscanf(size.c_str(), "%5dx%5d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 ||
          w > kMaxImageSide || h > kMaxImageSide)
        throw UsageError("malformed option '--size=" + size + "' (WxH, each from 1 to " +
                         std::to_string(kMaxImageSide) + ")");
      options.plotWidth = w;
      options.plotHeight = h;
    }
  } catch (const study::StudyError& e) {
    throw UsageError(e.what());
  }
  for (const std::string& word : words) {
    if (options.studyPath) throw UsageError("study takes one study file, not also '" + word + "'");
    options.studyPath = word;
  }
  if (!options.studyPath && options.variations.empty())
    throw UsageError("study needs a study file or --vary NAME=a,b,c");
  if (!out) throw UsageError("study needs --out=RESULTS.csv");
  options.outPath = *out;
  if (options.retryErrors && !options.resume) throw UsageError("--retry-errors needs --resume");
  if (!options.plotPath && !options.htmlPath &&
      (options.plotFigure || options.plotX || options.plotLines))
    throw UsageError("--plot-figure, --plot-x and --plot-lines need --plot=FILE.png");
  return options;
}

// Where a scenario's profile or protocol is: a path written in the study
// file is relative to the file's folder, one given with --vary to the
// current folder, an absolute one stays as it is. The file is only ever
// opened for reading, by the run's reader; no shell sees the path.
std::string schedulePath(const StudyOptions& options, const study::Study& s, std::size_t column,
                         const std::string& text) {
  const std::size_t fileColumns = s.columns.size() - options.variations.size();
  if (column >= fileColumns || !options.studyPath || fs::path(text).is_absolute()) return text;
  const fs::path folder = fs::path(*options.studyPath).parent_path();
  return folder.empty() ? text : (folder / text).string();
}

bool isScheduleFile(std::string_view name) {
  return name == kProfileColumn || name == kProtocolColumn;
}

std::vector<Override> overridesOf(const StudyOptions& options, const study::Study& s,
                                  std::size_t scenario) {
  std::vector<Override> overrides;
  for (std::size_t c = 0; c < s.columns.size(); ++c) {
    const std::string& text = s.cells[scenario][c];
    if (text.empty()) continue;
    overrides.push_back(
        {s.columns[c], isScheduleFile(s.columns[c]) ? schedulePath(options, s, c, text) : text});
  }
  if (options.maxDays && std::none_of(overrides.begin(), overrides.end(),
                                      [](const Override& o) { return o.name == kMaxDaysColumn; }))
    overrides.push_back({std::string(kMaxDaysColumn), *options.maxDays});
  return overrides;
}

// The profiles and protocols the study names, each once, in the order the
// study first names it: the text of its cell and the path it is read from.
std::vector<std::pair<std::string, std::string>> scheduleFiles(const StudyOptions& options,
                                                               const study::Study& s) {
  std::vector<std::pair<std::string, std::string>> files;
  std::set<std::string> seen;
  for (std::size_t c = 0; c < s.columns.size(); ++c) {
    if (!isScheduleFile(s.columns[c])) continue;
    for (const std::vector<std::string>& row : s.cells)
      if (!row[c].empty() && seen.insert(std::to_string(c) + ":" + row[c]).second)
        files.emplace_back(row[c], schedulePath(options, s, c, row[c]));
  }
  return files;
}

// The contents of the profiles and protocols the study names, for its hash:
// parts of one study run against other files are parts of another study.
// Only a regular file is read: its scenarios read it again, which a pipe or
// a device cannot give twice, so their scenarios fail and its hash says so.
std::string scheduleContents(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string contents;
  for (const auto& [text, path] : files) {
    struct stat st {};
    const bool regular = ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
    const std::optional<std::string> hash =
        regular ? study::fileHash(path) : std::optional<std::string>("not a regular file");
    contents += text + "=" + hash.value_or("unreadable") + "\n";
  }
  return contents;
}

// The study's hash: its scenarios, the files they read and a bound on their
// time that no column gives.
std::string studyHashOf(const StudyOptions& options, const study::Study& s,
                        const std::string& contents) {
  std::string extra = contents;
  if (options.maxDays) extra += "--max-days=" + *options.maxDays + "\n";
  return study::studyHash(s, extra);
}

// Refuses the results of scenarios that ran against a profile or protocol
// that changed while the study ran: rows from two versions of a file under
// one hash would pass for one study. Names the first file that changed.
void checkFilesUnchanged(const std::vector<std::pair<std::string, std::string>>& files,
                         const std::string& contents) {
  const std::string now = scheduleContents(files);
  if (now == contents) return;
  std::size_t at = 0;
  while (at < now.size() && at < contents.size() && now[at] == contents[at]) ++at;
  const std::size_t line = now.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t start = at == 0 || line == std::string::npos ? 0 : line + 1;
  const std::string name = now.substr(start, now.find('=', start) - start);
  throw UsageError("'" + name +
                   "' changed while the study ran, so its scenarios ran against two versions; "
                   "no results are written: run the study again");
}

std::vector<std::string> resultColumns(const study::Study& s) {
  std::vector<std::string> columns{"scenario"};
  columns.insert(columns.end(), s.columns.begin(), s.columns.end());
  columns.emplace_back(study::kEndColumn);
  columns.emplace_back(study::kMessageColumn);
  for (const study::ListingColumn& c : study::kListingColumns) columns.emplace_back(c.name);
  columns.emplace_back(study::kLearnedOffsetColumn);
  for (const accuracy::FigureName& f : accuracy::kFigureNames) columns.emplace_back(f.name);
  columns.emplace_back(study::kWarningsColumn);
  return columns;
}

// The scenario's number and settings as the run used them, defaults written
// out.
std::vector<std::string> settingCells(const study::Study& s, std::size_t scenario) {
  std::vector<std::string> cells{std::to_string(scenario + 1)};
  for (std::size_t c = 0; c < s.columns.size(); ++c) {
    const std::string& text = s.cells[scenario][c];
    cells.push_back(text.empty() ? defaultText(s.columns[c]) : text);
  }
  return cells;
}

std::vector<std::string> resultRow(const study::Study& s, std::size_t scenario,
                                   const Outcome& outcome) {
  std::vector<std::string> cells = settingCells(s, scenario);
  cells.push_back(outcome.end);
  cells.push_back(outcome.message);
  std::vector<std::string> numbers;
  if (outcome.listing.size() == 14) numbers = study::listingNumbers(outcome.listing);
  numbers.resize(std::size(study::kListingColumns));
  cells.insert(cells.end(), numbers.begin(), numbers.end());
  cells.push_back(outcome.learnedOffset);
  std::vector<std::string> figures = outcome.figures;
  figures.resize(accuracy::kFigureCount);
  cells.insert(cells.end(), figures.begin(), figures.end());
  cells.push_back(outcome.warnings);
  return cells;
}

std::vector<std::string> missingRow(const study::Study& s, std::size_t scenario) {
  std::vector<std::string> cells = settingCells(s, scenario);
  cells.emplace_back(study::kEndMissing);
  cells.resize(resultColumns(s).size());
  return cells;
}

std::string numberList(const std::vector<std::int64_t>& numbers) {
  std::string list;
  for (std::size_t i = 0; i < numbers.size() && i < 20; ++i)
    list += (i ? ", " : "") + std::to_string(numbers[i]);
  if (numbers.size() > 20) list += ", ...";
  return list;
}

// The study's outputs, opened before the first scenario, so that a path that
// cannot be written fails at once rather than after every scenario has run;
// each replaces its old file only once all of them are complete.
struct Outputs {
  std::optional<atomic_file::AtomicFile> table;
  std::optional<atomic_file::AtomicFile> json;
  std::optional<atomic_file::AtomicFile> plot;
  std::optional<atomic_file::AtomicFile> html;
};

void openOutputs(Outputs& outputs, const std::string& outPath,
                 const std::optional<std::string>& jsonPath,
                 const std::optional<std::string>& plotPath,
                 const std::optional<std::string>& htmlPath = std::nullopt) {
  try {
    outputs.table.emplace(outPath);
    if (jsonPath) outputs.json.emplace(*jsonPath);
    if (plotPath) outputs.plot.emplace(*plotPath);
    if (htmlPath) outputs.html.emplace(*htmlPath);
  } catch (const atomic_file::WriteError& e) {
    throw UsageError(e.what());
  }
}

void writeResults(const study::Results& results, Outputs& outputs) {
  try {
    outputs.table->write(study::resultsCsv(results));
    outputs.table->finish();
    if (outputs.json) {
      outputs.json->write(study::resultsJson(results));
      outputs.json->finish();
    }
    outputs.table->commit();
    if (outputs.json) outputs.json->commit();
  } catch (const atomic_file::WriteError& e) {
    throw UsageError(e.what());
  }
}

// The picture's choice: the chosen figure against the first varied
// setting (or the study's first column), a line per value of the second.
// Checked against the table's columns before any scenario runs.
study::PlotChoice choosePlot(const StudyOptions& options, const study::Study& s,
                             const study::Results& results) {
  study::PlotChoice choice;
  choice.figure = options.plotFigure.value_or(std::string(kPlotFigure));
  // Varied settings come last among the columns, in --vary order.
  const std::size_t firstVaried = s.columns.size() - options.variations.size();
  std::vector<std::string> axes(s.columns.begin() + static_cast<std::ptrdiff_t>(firstVaried),
                                s.columns.end());
  axes.insert(axes.end(), s.columns.begin(),
              s.columns.begin() + static_cast<std::ptrdiff_t>(firstVaried));
  choice.x = options.plotX.value_or(axes[0]);
  std::erase(axes, choice.x);
  choice.lines = options.plotLines.value_or(axes.empty() ? std::string() : axes[0]);
  for (const std::string* name : {&choice.figure, &choice.x, &choice.lines})
    if (!name->empty() && results.column(*name) == std::string::npos)
      throw UsageError("cannot plot: the results have no column '" + *name + "'");
  return choice;
}

// The study's picture in a format (PNG, SVG or PDF).
std::string plotBytes(const StudyOptions& options, const study::PlotChoice& choice,
                      const study::Results& results, picture::Format format) {
  try {
    return picture::render(format, options.plotWidth, options.plotHeight, [&](picture::Painter& p) {
      report_plot::drawStudy(p, options.plotWidth, options.plotHeight, results, choice,
                             report_plot::styleFor(options.dark));
    });
  } catch (const study::StudyError& e) {
    throw UsageError(std::string("cannot plot: ") + e.what());
  }
}

// Writes into a file opened before the first scenario.
void commitBytes(atomic_file::AtomicFile& file, std::string_view bytes) {
  try {
    file.write(bytes);
    file.commit();
  } catch (const atomic_file::WriteError& e) {
    throw UsageError(e.what());
  }
}

void writePlot(const StudyOptions& options, const study::PlotChoice& choice,
               const study::Results& results, atomic_file::AtomicFile& file) {
  commitBytes(file, plotBytes(options, choice, results,
                              picture::formatOf(*options.plotPath).value_or(picture::Format::Png)));
}

void writeHtml(const StudyOptions& options, const study::Study& s, const study::PlotChoice& choice,
               const study::Results& results, atomic_file::AtomicFile& file) {
  html_report::StudyReport report;
  report.version = GAUGELAB_VERSION;
  report.date = html_report::nowText();
  std::string varied;
  for (const std::string& column : s.columns)
    varied += (varied.empty() ? "" : ", ") + report_plot::columnCaption(column);
  report.title = std::to_string(results.scenarios) + " scenarios" +
                 (varied.empty() ? std::string() : " over " + varied);
  report.results = &results;
  // A table without a single point to draw still makes a page.
  try {
    report.pictures.push_back({report_plot::columnCaption(choice.figure) + " against " +
                                   report_plot::columnCaption(choice.x),
                               plotBytes(options, choice, results, picture::Format::Svg)});
  } catch (const UsageError&) {
  }
  commitBytes(file, html_report::studyReportHtml(report));
}

int runStudy(const StudyOptions& options) {
  study::Study base;
  try {
    if (options.studyPath)
      base = study::readStudy(readBounded(*options.studyPath), *options.studyPath, isRunSetting);
  } catch (const study::StudyError& e) {
    throw UsageError(e.what());
  }
  study::Study s;
  try {
    s = study::expand(base, options.variations);
  } catch (const study::StudyError& e) {
    throw UsageError(e.what());
  }

  // Every file the study reads and writes, apart before any work; the table
  // --resume reads is the one it replaces.
  const std::vector<std::pair<std::string, std::string>> files = scheduleFiles(options, s);
  {
    std::vector<NamedFile> inputs;
    if (options.studyPath) inputs.push_back({"the study file", *options.studyPath});
    for (const auto& [text, path] : files)
      inputs.push_back({"a scenario's profile or protocol", path});
    std::vector<NamedFile> outputs{{"--out", options.outPath}};
    if (options.jsonPath) outputs.push_back({"--json", *options.jsonPath});
    if (options.plotPath) outputs.push_back({"--plot", *options.plotPath});
    if (options.htmlPath) outputs.push_back({"--html", *options.htmlPath});
    checkFilesApart(inputs, outputs, options.progressLines);
  }
  const std::string contents = scheduleContents(files);

  study::Results results;
  results.hash = studyHashOf(options, s, contents);
  results.scenarios = static_cast<std::int64_t>(s.cells.size());
  results.shard = options.shard;
  results.columns = resultColumns(s);
  std::optional<study::PlotChoice> plot;
  if (options.plotPath || options.htmlPath) plot = choosePlot(options, s, results);

  if (options.resume && fs::exists(options.outPath)) {
    study::Results earlier;
    try {
      earlier = readTable(options.outPath);
    } catch (const study::StudyError& e) {
      throw UsageError(std::string("cannot resume: ") + e.what());
    }
    if (earlier.hash != results.hash || earlier.scenarios != results.scenarios ||
        earlier.columns != results.columns)
      throw UsageError("cannot resume: '" + options.outPath + "' holds results of another study");
    if (earlier.shard.k != results.shard.k || earlier.shard.n != results.shard.n)
      throw UsageError("cannot resume: '" + options.outPath + "' holds another shard");
    const std::size_t end = earlier.column(study::kEndColumn);
    for (auto& [n, cells] : earlier.rows) {
      const bool failed = cells[end] == study::kEndError || cells[end] == study::kEndInternalError;
      if (cells[end] != study::kEndMissing && !(failed && options.retryErrors))
        results.rows.emplace(n, std::move(cells));
    }
  }
  Outputs outputs;
  openOutputs(outputs, options.outPath, options.jsonPath, options.plotPath, options.htmlPath);

  // The scenarios still to run, in the study's order.
  std::vector<std::size_t> todo;
  for (std::int64_t n = options.shard.k; n <= results.scenarios; n += options.shard.n)
    if (!results.rows.count(n)) todo.push_back(static_cast<std::size_t>(n - 1));
  std::vector<std::vector<Override>> tasks;
  for (const std::size_t i : todo) tasks.push_back(overridesOf(options, s, i));

  const unsigned jobs = jobsFor(options.jobs);
  ProgressBar bar(stderr);
  const auto startTime = std::chrono::steady_clock::now();
  std::size_t finished = 0;
  const auto progress = [&] {
    if (!bar.enabled()) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    const double rate = elapsed > 0 ? static_cast<double>(finished) / elapsed : 0;
    std::string note = std::to_string(finished) + "/" + std::to_string(tasks.size()) + " scenarios";
    if (finished > 0) {
      char text[32];
      std::snprintf(text, sizeof text, ", %.3g/s", rate);
      note += text;
      note += ", " + clockText(static_cast<double>(tasks.size() - finished) / rate) + " left";
    }
    bar.update(tasks.empty() ? 1.0 : static_cast<double>(finished) / static_cast<double>(tasks.size()),
               note);
  };
  const auto progressLine = [&] {
    if (!options.progressLines) return;
    std::printf("%zu/%zu\n", finished, tasks.size());
    std::fflush(stdout);
  };
  bool complete = true;
  {
    InterruptGuard guard;
    progress();
    progressLine();
    complete = runPool(
        tasks, jobs,
        [&](std::size_t task, const Outcome& outcome) {
          const std::size_t scenario = todo[task];
          results.rows[static_cast<std::int64_t>(scenario) + 1] = resultRow(s, scenario, outcome);
          ++finished;
          progressLine();
        },
        progress);
  }
  bar.clear();

  checkFilesUnchanged(files, contents);
  if (!complete) {
    for (const std::size_t scenario : todo)
      results.rows.try_emplace(static_cast<std::int64_t>(scenario) + 1, missingRow(s, scenario));
    writeResults(results, outputs);
    const std::vector<std::int64_t> missing = results.missing();
    std::cerr << "gaugelab-cli: study stopped; " << missing.size() << " of "
              << results.rows.size() << " scenarios not run (" << numberList(missing)
              << "); run again with --resume to finish them\n";
    return kExitInterrupted;
  }
  writeResults(results, outputs);
  if (plot && outputs.plot) writePlot(options, *plot, results, *outputs.plot);
  if (plot && outputs.html) writeHtml(options, s, *plot, results, *outputs.html);
  for (const std::string& line : report_text::studySummary(results, s.columns))
    std::cout << line << '\n';
  std::cout.flush();
  return results.anyFailed() ? kExitFailed : kExitOk;
}

int mergeCommand(const std::vector<std::string>& args) {
  std::optional<std::string> out;
  std::optional<std::string> json;
  CommandLine line("study merge");
  line.value("--out", "RESULTS.csv", out);
  line.value("--json", "RESULTS.json", json);
  const std::vector<std::string> partPaths = line.read(args, 3);
  checkPath("--out", out);
  checkPath("--json", json);
  if (partPaths.empty()) throw UsageError("study merge needs the partial results files");
  if (!out) throw UsageError("study merge needs --out=RESULTS.csv");
  std::vector<NamedFile> inputs;
  for (const std::string& path : partPaths) inputs.push_back({"a part", path});
  std::vector<NamedFile> outputs{{"--out", *out}};
  if (json) outputs.push_back({"--json", *json});
  checkFilesApart(inputs, outputs, false);
  Outputs files;
  openOutputs(files, *out, json, std::nullopt);
  try {
    std::vector<study::Results> parts;
    for (const std::string& path : partPaths) parts.push_back(readTable(path));
    const study::Results whole = study::mergeResults(parts, partPaths);
    writeResults(whole, files);
    return whole.anyFailed() ? kExitFailed : kExitOk;
  } catch (const study::StudyError& e) {
    throw UsageError(std::string("cannot merge: ") + e.what());
  }
}

}  // namespace

int studyCommand(const std::vector<std::string>& args) {
  if (args.size() > 2 && args[2] == "merge") return mergeCommand(args);
  return runStudy(parseStudy(args));
}

std::string studyUsageText() {
  std::string listing;
  for (const study::ListingColumn& c : study::kListingColumns)
    listing += "    " + std::string(c.name) + std::string(26 - c.name.size(), ' ') +
               std::string(c.meaning) + "\n";
  std::string figures;
  for (const accuracy::FigureName& f : accuracy::kFigureNames)
    figures += "    " + std::string(f.name) + std::string(26 - f.name.size(), ' ') +
               std::string(f.meaning) + "\n";
  return "study: many runs, each one `run` from the program's start state with the\n"
         "settings of one scenario, on every core; one results row per scenario.\n"
         "  STUDY.csv              a header of setting names (any NAME that run\n"
         "                         takes), then one row per scenario; an empty cell\n"
         "                         keeps the default. Fields may be quoted; blank\n"
         "                         lines and lines starting with # are skipped.\n"
         "                         The stimulus options of run are columns too:\n"
         "                         profile and protocol (a file's path, relative to\n"
         "                         the study file's folder, or absolute; --vary\n"
         "                         paths are relative to the current folder),\n"
         "                         charge-positive and repeat (0 or 1),\n"
         "                         capacity_Ah and chargeEfficiencyPct, and\n"
         "                         max_days (as run's --max-days). A file that\n"
         "                         cannot be read, is refused or is not a regular\n"
         "                         file fails its scenarios only; the files'\n"
         "                         contents belong to the study's hash, and a file\n"
         "                         that changes while the study runs fails it\n"
         "  --vary NAME=a,b,c      a grid of values, repeatable: every combination,\n"
         "                         the first --vary slowest; with a study file,\n"
         "                         every row of the file with every combination\n"
         "  --out=RESULTS.csv      the results table (required)\n"
         "  --json=RESULTS.json    the same table as JSON, figures as numbers\n"
         "  --jobs=N               runs at a time (default and most: one per core)\n"
         "  --max-days=N           end each scenario once N days are simulated, as\n"
         "                         run --max-days (a max_days cell wins)\n"
         "  --shard=K/N            only every N-th scenario from K on (1 <= K <= N),\n"
         "                         a partial table for study merge\n"
         "  --resume               keep the finished rows of RESULTS.csv and run the\n"
         "                         missing ones (runs all if the file is not there)\n"
         "  --retry-errors         with --resume, also run the rows that ended with\n"
         "                         an error again\n"
         "  --progress-lines       a line DONE/TOTAL on standard output at the start\n"
         "                         and whenever a scenario has finished, for a\n"
         "                         program that follows the study\n"
         "  --plot=FILE.png        a picture of one figure against one setting, a\n"
         "                         line per value of another (--size=WxH, default\n"
         "                         800x500); FILE.svg or FILE.pdf for a vector one\n"
         "  --html=FILE.html       one self-contained page: the results table\n"
         "                         (sortable by a click on a heading) and the picture\n"
         "  --dark                 the picture on black\n"
         "  --plot-figure=COLUMN   the figure (default max_abs_error_pct)\n"
         "  --plot-x=NAME          the setting along the axis (default: the first\n"
         "                         varied setting, else the study's first column)\n"
         "  --plot-lines=NAME      one line per value of this setting (default: the\n"
         "                         next one)\n"
         "  RESULTS.csv starts with a line \"# gaugelab study HASH, N scenarios,\n"
         "  format 2\" (\", shard K/N\" for a part); HASH identifies the study's\n"
         "  contents, the format its columns (tables of an earlier format are\n"
         "  refused by --resume and study merge). Then\n"
         "  the columns: scenario (from 1), the study's settings as the run used\n"
         "  them, end (empty, schedule_ended, stopped at max_days, error,\n"
         "  internal_error, or missing when the study was stopped before it ran),\n"
         "  message (the error's text),\n"
         "  then the listing's\n"
         "  figures after the last completed block:\n" +
         listing +
         "    learned_offset            the inpsOfs box after the run\n"
         "  then the gauge's accuracy, as run --report=FILE.json gives it (the same\n"
         "  numbers, as JSON writes them):\n" +
         figures +
         "    warnings                  the kinds of the report's warnings in the\n"
         "                              order they first occurred, separated by ;\n"
         "  An empty cell is a figure that does not exist, null in the report and\n"
         "  in --json: the error figures before the first block has ended, an\n"
         "  empty time when that model never read empty, and every figure of a\n"
         "  scenario that failed before its run or was not run.\n"
         "  Ctrl-C stops the study: finished rows are written, the others marked\n"
         "  missing (exit status 130); --resume with the same arguments finishes it.\n"
         "  SIGTERM and SIGHUP (a batch system's cancel or time limit, a closed\n"
         "  terminal) stop it the same way; a scenario ended by that signal is\n"
         "  missing, not an error. Workers die with their study.\n"
         "  Examples:\n"
         "    gaugelab-cli study --vary inpsTempDC=0,25,45 --max-days=30 --out=temps.csv\n"
         "    gaugelab-cli study cells.csv --vary adcBits=8,10,12 --out=r.csv --json=r.json\n"
         "    gaugelab-cli study cells.csv --vary adcBits=8,10,12 --out=r.csv --resume\n"
         "    gaugelab-cli study --vary inpsTempDC=0,25 --vary inpsLoadDCbias=500,1000 \\\n"
         "      --max-days=30 --out=r.csv --plot=r.svg --plot-figure=rms_error_pct\n"
         "\n"
         "study merge: joins the partial tables of a sharded study into one, the\n"
         "same as the unsharded study writes; refuses parts of another study, a\n"
         "scenario in two parts and a scenario in none.\n"
         "  On a cluster, run the shards as separate jobs and merge their tables,\n"
         "  e.g. with GNU parallel over several hosts:\n"
         "    parallel -S host1,host2 --wd . gaugelab-cli study s.csv --shard={}/4 \\\n"
         "      --out=part{}.csv ::: 1 2 3 4\n"
         "    gaugelab-cli study merge part*.csv --out=results.csv\n"
         "  or with Slurm: scripts/study-slurm.sh s.csv results.csv 4\n"
         "  Exit status: 0 every scenario ran to the empty cell or the end of its\n"
         "  profile or protocol, 1 some ended with\n"
         "  an error, 2 a bad command line or file, 130 stopped by Ctrl-C.\n";
}

}  // namespace cli
