// The plugin in a child process of its own (gaugelab-gauge-runner), fed in
// batches over a socket pair. The child's standard output and standard
// error come back on a pipe: a plugin that prints is ended, since in the
// program's process its output would mix with the listing. A shared page
// tells which sample the child is at, so that a crash or a hang names it,
// and any change of it counts as progress for the time limit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <deque>
#include <filesystem>
#include <memory>

#include "core/text/numtext.h"
#include "gauges/plugin_gauge.h"
#include "gauges/plugin_library.h"

namespace gauges {

namespace {

using Clock = std::chrono::steady_clock;

// The runner beside this program's executable.
std::string runnerBesideProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "gaugelab-gauge-runner";
  return (self.parent_path() / "gaugelab-gauge-runner").string();
}

std::string signalName(int signal) {
  if (const char* abbreviation = ::sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
  return "signal " + std::to_string(signal);
}

// A memory limit as a message gives it: "1 GiB", "256 MiB", else bytes.
std::string limitText(std::uint64_t bytes) {
  const std::pair<std::uint64_t, const char*> units[] = {
      {std::uint64_t{1} << 30, " GiB"}, {std::uint64_t{1} << 20, " MiB"}, {1024, " KiB"}};
  for (const auto& [size, unit] : units)
    if (bytes >= size && bytes % size == 0) return std::to_string(bytes / size) + unit;
  return std::to_string(bytes) + " bytes";
}

// What a child's output looks like in a message: its first line, cut short.
std::string outputExcerpt(const std::string& output) {
  std::string line = output.substr(0, output.find('\n'));
  if (line.size() > 60) line = line.substr(0, 60) + "...";
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return line;
}

class IsolatedBackend final : public Backend {
 public:
  IsolatedBackend(std::string path, const PluginOptions& options)
      : path_(std::move(path)),
        options_(options),
        runner_(options.runnerPath.empty() ? runnerBesideProgram() : options.runnerPath) {
    batch_.reserve(options_.batchStretches);
  }
  ~IsolatedBackend() override { stop(); }

  std::optional<Failure> start(const wire::Config& config, wire::Loaded& loaded) override {
    if (std::optional<Failure> failure = spawn()) return failure;
    wire::Reply reply;
    if (std::optional<Failure> failure = await(reply)) return failure;
    if (const auto* refused = std::get_if<wire::Refused>(&reply))
      return Failure{GaugeEnd::Refused, std::nullopt, refused->reason};
    const auto* hello = std::get_if<wire::Loaded>(&reply);
    if (!hello) return protocolFailure("a reply out of turn");
    loaded = *hello;
    if (std::optional<Failure> failure = send(wire::createFrame(config))) return failure;
    if (std::optional<Failure> failure = await(reply)) return failure;
    if (const auto* refused = std::get_if<wire::Refused>(&reply))
      return Failure{GaugeEnd::Refused, std::nullopt, refused->reason};
    if (!std::holds_alternative<wire::Created>(reply))
      return protocolFailure("a reply out of turn");
    return std::nullopt;
  }

  std::optional<Failure> take(const wire::Stretch& stretch) override {
    batch_.push_back(stretch);
    if (batch_.size() < options_.batchStretches) return std::nullopt;
    return sendBatch(false);
  }

  std::optional<Failure> endBatch() override { return sendBatch(true); }

  std::optional<Failure> collect(wire::Estimates& last) override {
    for (;;) {
      if (inFlight_.empty()) return protocolFailure("no batch under way");
      // The batch collected before gives its buffer to a batch to come.
      if (collected_.stretches.capacity() != 0) spare_.push_back(std::move(collected_.stretches));
      collected_ = std::move(inFlight_.front());
      inFlight_.pop_front();
      if (!collected_.stretches.empty())
        if (std::optional<Failure> failure = awaitEstimates(collected_.stretches)) return failure;
      if (collected_.blockEnd) {
        last = last_;
        return std::nullopt;
      }
    }
  }
  void stop() override {
    if (pid_ > 0) {
      // A polite end first: the gauge is destroyed in the child; a child
      // that does not go at once is killed.
      if (conversation_ >= 0) {
        const std::string finish = wire::frame(wire::Type::Finish, {});
        (void)::send(conversation_, finish.data(), finish.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      int status = 0;
      bool gone = false;
      for (int i = 0; i < 20 && !gone; ++i) {
        gone = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (!gone) {
          pollfd none{-1, 0, 0};
          ::poll(&none, 0, 5);
        }
      }
      if (!gone) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
    closeAll();
  }

  std::optional<double> timeOf(std::uint64_t index) const override {
    const auto find =
        [index](const std::vector<wire::Stretch>& stretches) -> std::optional<double> {
      for (const wire::Stretch& s : stretches)
        if (index >= s.firstIndex && index - s.firstIndex < s.count)
          return wire::stretchTime(s, index);
      return std::nullopt;
    };
    if (std::optional<double> time = find(collected_.stretches)) return time;
    for (const Batch& batch : inFlight_)
      if (std::optional<double> time = find(batch.stretches)) return time;
    return find(batch_);
  }

 private:
  struct Batch {
    std::vector<wire::Stretch> stretches;
    bool blockEnd = false;  // its estimate is collected for a block end
  };

  // Sends the samples gathered, if any, as a batch whose reply comes later.
  std::optional<Failure> sendBatch(bool blockEnd) {
    Batch batch{std::move(batch_), blockEnd};
    // A buffer of a collected batch, where there is one: a new one of the
    // batch's full size would be mapped and faulted in afresh every time.
    if (spare_.empty()) {
      batch_ = {};
      batch_.reserve(options_.batchStretches);
    } else {
      batch_ = std::move(spare_.back());
      spare_.pop_back();
      batch_.clear();
    }
    if (!batch.stretches.empty())
      if (std::optional<Failure> failure =
              send(wire::samplesFrame(batch.stretches.data(), batch.stretches.size())))
        return failure;
    inFlight_.push_back(std::move(batch));
    return std::nullopt;
  }

  // The reply to a batch: every sample taken, a valid last estimate.
  std::optional<Failure> awaitEstimates(const std::vector<wire::Stretch>& stretches) {
    wire::Reply reply;
    if (std::optional<Failure> failure = await(reply)) return failure;
    const auto* estimates = std::get_if<wire::Estimates>(&reply);
    if (!estimates) return protocolFailure("a reply out of turn");
    if (std::optional<Failure> failure = outputWritten()) return failure;
    if (std::optional<Failure> failure = failureOf(*estimates)) return failure;
    std::uint64_t samples = 0;
    for (const wire::Stretch& stretch : stretches) samples += stretch.count;
    if (estimates->processed != samples || !validEstimate(estimates->remainingCAs))
      return protocolFailure("a batch answered in part");
    last_ = *estimates;
    return std::nullopt;
  }

  std::optional<Failure> spawn() {
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
      return systemFailure("cannot make a socket pair");
    conversation_ = sockets[0];
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
      ::close(sockets[1]);
      return systemFailure("cannot make a pipe");
    }
    output_ = output[0];
    const int progressFd = ::memfd_create("gauge-progress", MFD_CLOEXEC);
    if (progressFd < 0 || ::ftruncate(progressFd, 4096) != 0) {
      ::close(sockets[1]);
      ::close(output[1]);
      if (progressFd >= 0) ::close(progressFd);
      return systemFailure("cannot make the progress page");
    }
    void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, progressFd, 0);
    if (page != MAP_FAILED) progress_ = static_cast<volatile std::uint64_t*>(page);

    const std::string limit = std::to_string(options_.memoryLimitBytes);
    const char* argv[] = {runner_.c_str(), path_.c_str(), limit.c_str(), nullptr};
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec. The descriptors are first
      // moved out of the way of 0 … 4, then put in place.
      const int in = ::fcntl(devNull, F_DUPFD, 10);
      const int conversation = ::fcntl(sockets[1], F_DUPFD, 10);
      const int out = ::fcntl(output[1], F_DUPFD, 10);
      const int progress = ::fcntl(progressFd, F_DUPFD, 10);
      if (in < 0 || conversation < 0 || out < 0 || progress < 0) ::_exit(127);
      if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 ||
          ::dup2(conversation, 3) < 0 || ::dup2(progress, 4) < 0)
        ::_exit(127);
      ::execv(argv[0], const_cast<char* const*>(argv));
      ::_exit(127);
    }
    ::close(sockets[1]);
    ::close(output[1]);
    ::close(progressFd);
    if (devNull >= 0) ::close(devNull);
    if (pid_ < 0) return systemFailure("cannot start the gauge runner");
    ::fcntl(conversation_, F_SETFL, ::fcntl(conversation_, F_GETFL) | O_NONBLOCK);
    ::fcntl(output_, F_SETFL, ::fcntl(output_, F_GETFL) | O_NONBLOCK);
    return std::nullopt;
  }

  // Sends a frame whole, watching the child as it goes.
  std::optional<Failure> send(const std::string& bytes) {
    std::size_t done = 0;
    Watch watch(*this);
    while (done < bytes.size()) {
      const ssize_t n =
          ::send(conversation_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        watch.progressed();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return ended();
      if (std::optional<Failure> failure = wait(POLLOUT, watch)) return failure;
    }
    return std::nullopt;
  }

  // Waits for the next whole reply.
  std::optional<Failure> await(wire::Reply& reply) {
    Watch watch(*this);
    for (;;) {
      try {
        if (std::optional<wire::Reply> r = reader_.next()) {
          reply = std::move(*r);
          return std::nullopt;
        }
      } catch (const wire::ProtocolError& e) {
        return protocolFailure(e.what());
      }
      char chunk[1 << 14];
      const ssize_t n = ::recv(conversation_, chunk, sizeof chunk, 0);
      if (n > 0) {
        reader_.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
        watch.progressed();
        continue;
      }
      if (n == 0) return ended();
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return ended();
      if (std::optional<Failure> failure = wait(POLLIN, watch)) return failure;
    }
  }

  // The time limit counts from the last progress: bytes moved, or the
  // child at another sample.
  struct Watch {
    explicit Watch(const IsolatedBackend& b) : backend(b) { progressed(); }
    void progressed() {
      since = Clock::now();
      at = backend.progress_ ? *backend.progress_ : 0;
    }
    const IsolatedBackend& backend;
    Clock::time_point since;
    std::uint64_t at = 0;
  };

  // Waits until the socket is ready for `events`, the child writes output,
  // or the time limit passes without progress.
  std::optional<Failure> wait(short events, Watch& watch) {
    const auto limit = std::chrono::duration<long double>(options_.timeoutS);
    for (;;) {
      pollfd fds[2] = {{conversation_, events, 0}, {output_, POLLIN, 0}};
      // Short waits, so that the child's progress counter is looked at
      // while it works through a long batch; shorter where the host has
      // its events to dispatch meanwhile.
      const int ready = ::poll(fds, 2, options_.whileWaiting ? 20 : 50);
      if (ready < 0 && errno != EINTR) return systemFailure("poll failed");
      if (fds[1].revents & POLLIN)
        if (std::optional<Failure> failure = outputWritten()) return failure;
      if (fds[0].revents & (events | POLLHUP | POLLERR)) return std::nullopt;
      if (progress_ && *progress_ != watch.at) watch.progressed();
      if (Clock::now() - watch.since >= limit) {
        const std::optional<std::uint64_t> index = currentIndex();
        ::kill(pid_, SIGKILL);
        // The limit as it was given: a limit below a second is not "0 s".
        return Failure{GaugeEnd::TimedOut, index,
                       "no progress in " + text::numtext::numberText(options_.timeoutS) + " s"};
      }
      if (ready == 0 && options_.whileWaiting) {
        const std::optional<std::uint64_t> index = currentIndex();
        const std::optional<double> time = index ? timeOf(*index) : std::nullopt;
        if (std::optional<std::string> reason = options_.whileWaiting({{}, index, time})) {
          ::kill(pid_, SIGKILL);
          return Failure{GaugeEnd::TimedOut, index, std::move(*reason)};
        }
      }
    }
  }

  // Anything the child wrote on standard output or standard error ends it:
  // a failure at the sample it had reached when the output was seen.
  std::optional<Failure> outputWritten() {
    char chunk[256];
    const ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    const std::optional<std::uint64_t> index = currentIndex();
    ::kill(pid_, SIGKILL);
    return Failure{GaugeEnd::Crashed, index,
                   "wrote to standard output or standard error: \"" +
                       outputExcerpt(std::string(chunk, static_cast<std::size_t>(n))) + "\""};
  }

  bool memoryLimitReached() const {
    return progress_ && progress_[wire::kMemoryLimitReachedWord] != 0;
  }

  // The sample the child was at, where it had started one.
  std::optional<std::uint64_t> currentIndex() const {
    if (progress_ && *progress_ > 0) return *progress_ - 1;
    return std::nullopt;
  }

  // The child has closed the conversation: how it ended.
  Failure ended() {
    const std::optional<std::uint64_t> index = currentIndex();
    int status = 0;
    std::string detail = "ended the conversation";
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
      pid_ = -1;
      if (WIFSIGNALED(status))
        detail = signalName(WTERMSIG(status));
      else if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && !index)
        detail = "cannot start " + runner_;
      else if (WIFEXITED(status))
        detail = "exited with status " + std::to_string(WEXITSTATUS(status));
      // The runner saw an allocation refused beyond the limit: the likely
      // cause of the signal or exit, which alone would not say it.
      if (memoryLimitReached())
        detail +=
            ", after reaching its memory limit (" + limitText(options_.memoryLimitBytes) + ")";
    }
    // Output written just before the end tells more than the end.
    char chunk[256];
    const ssize_t n = output_ >= 0 ? ::read(output_, chunk, sizeof chunk) : -1;
    if (n > 0)
      detail += ", after writing \"" +
                outputExcerpt(std::string(chunk, static_cast<std::size_t>(n))) + "\"";
    return Failure{GaugeEnd::Crashed, index, detail};
  }

  Failure protocolFailure(const std::string& what) {
    return Failure{GaugeEnd::Crashed, currentIndex(), "broke the conversation: " + what};
  }

  Failure systemFailure(const std::string& what) {
    return Failure{GaugeEnd::Crashed, std::nullopt, what + ": " + std::string(::strerror(errno))};
  }

  void closeAll() {
    if (conversation_ >= 0) ::close(conversation_);
    if (output_ >= 0) ::close(output_);
    conversation_ = output_ = -1;
    if (progress_) ::munmap(const_cast<std::uint64_t*>(progress_), 4096);
    progress_ = nullptr;
  }

  std::string path_;
  PluginOptions options_;
  std::string runner_;
  pid_t pid_ = -1;
  int conversation_ = -1;
  int output_ = -1;
  volatile std::uint64_t* progress_ = nullptr;
  wire::ReplyReader reader_;
  std::vector<wire::Stretch> batch_;               // gathered, not yet sent
  std::deque<Batch> inFlight_;                     // sent, reply not yet read
  Batch collected_;                                // the batch whose reply was read last
  std::vector<std::vector<wire::Stretch>> spare_;  // buffers of batches collected
  wire::Estimates last_;
};

}  // namespace

std::unique_ptr<Backend> makeIsolatedBackend(const std::string& path,
                                             const PluginOptions& options) {
  return std::make_unique<IsolatedBackend>(path, options);
}

}  // namespace gauges
