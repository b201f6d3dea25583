#include "cli/study_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/formats/study.h"

namespace cli {

namespace {

// The signal that stopped the study (SIGINT, SIGTERM, SIGHUP), 0 while none.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int signal) {
  interrupted = signal;
}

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
[[noreturn]] void workerMain(const std::vector<std::vector<Override>>& tasks,
                             const ScenarioGaugeOptions& gaugeOptions, int in, int out) {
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
    const std::string bytes = encodeOutcome(runScenario(tasks.at(task), gaugeOptions));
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

}  // namespace

InterruptGuard::InterruptGuard() {
  interrupted = 0;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &old_[i]);
}

InterruptGuard::~InterruptGuard() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old_[i], nullptr);
}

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

bool runPool(const std::vector<std::vector<Override>>& tasks, unsigned jobs,
             const std::function<void(std::size_t task, const Outcome& outcome)>& done,
             const std::function<void()>& progress, const ScenarioGaugeOptions& gaugeOptions) {
  std::vector<Worker> workers;
  std::size_t next = 0;
  const pid_t study = getpid();
  const auto startWorker = [&]() {
    int down[2], up[2];
    if (pipe(down) != 0)
      throw UsageError(std::string("cannot start a worker: ") + std::strerror(errno));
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
      // A gauge plugin's runner, started by this worker, must not hold the
      // worker's pipe ends: the study sees a worker's end by its pipe's.
      fcntl(down[0], F_SETFD, FD_CLOEXEC);
      fcntl(up[1], F_SETFD, FD_CLOEXEC);
      workerMain(tasks, gaugeOptions, down[0], up[1]);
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
  struct sigaction ignore {};
  struct sigaction oldPipe {};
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
        std::optional<Outcome> outcome =
            decodeOutcome(std::string_view(w.bytes).substr(newline + 1, length));
        w.bytes.erase(0, newline + 1 + length);
        if (!w.task) continue;  // cannot happen: a worker answers only what it is given
        if (!outcome) {
          outcome.emplace();
          outcome->end = formats::study::kEndError;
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
        failed.end = formats::study::kEndError;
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

}  // namespace cli
