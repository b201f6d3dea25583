// gaugelab-gauge-runner: the child process in which a gauge plugin runs,
// so that a crash, a hang or a runaway allocation of the plugin's code ends
// this process and never the program's. Started by the program only:
//
//   gaugelab-gauge-runner PLUGIN.so MEMORY_LIMIT_BYTES
//
// with the conversation (see wire.h) on descriptor 3, a shared page on
// descriptor 4 whose first 8 bytes it sets to the index + 1 of the sample
// under way and whose next 8 bytes it sets to 1 where an allocation is
// refused beyond the memory limit, and standard output and standard error
// on a pipe the program watches (a plugin must print nothing).
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "gauges/plugin_library.h"
#include "gauges/runner_memory.h"
#include "gauges/wire.h"

namespace {

constexpr int kConversation = 3;
constexpr int kProgressPage = 4;

bool writeAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(kConversation, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The next whole request, or none at the end of the conversation.
std::optional<std::pair<gauges::wire::Type, std::string>> readRequest(std::string& buffer) {
  char chunk[1 << 16];
  for (;;) {
    if (auto f = gauges::wire::takeFrame(buffer)) return f;
    const ssize_t n = ::read(kConversation, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace gauges;
  if (argc != 3) return 2;
  // Ctrl-C and SIGTERM reach the whole process group: the program takes
  // them as Stop and ends this process itself. Should the program die, so
  // does this process, even with the plugin stuck in a loop.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, SIG_IGN);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // An exception that leaves the plugin ends the process as a crash does,
  // without the runtime's words on standard error (which would read as the
  // plugin's output).
  std::set_terminate([] { std::abort(); });
  const unsigned long long limit = std::strtoull(argv[2], nullptr, 10);
  bool limited = false;
  if (limit > 0) {
    const rlimit memory{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    limited = ::setrlimit(RLIMIT_AS, &memory) == 0;
  }
  void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, kProgressPage, 0);
  auto* words = page == MAP_FAILED ? nullptr : static_cast<volatile std::uint64_t*>(page);
  volatile std::uint64_t* progress = words ? words + wire::kProgressWord : nullptr;
  // Only a limit in force can be blamed for a refusal.
  if (words && limited) runner::watchMemoryLimit(limit, words + wire::kMemoryLimitReachedWord);

  std::unique_ptr<PluginLibrary> library;
  try {
    library = std::make_unique<PluginLibrary>(argv[1]);
  } catch (const RefusedError& e) {
    writeAll(wire::refusedFrame({e.what()}));
    return 0;
  }
  if (!writeAll(wire::loadedFrame({library->name(), library->version()}))) return 1;

  std::unique_ptr<PluginInstance> instance;
  std::string buffer;
  try {
    while (auto request = readRequest(buffer)) {
      switch (request->first) {
        case wire::Type::Create:
          instance.reset();
          try {
            instance =
                std::make_unique<PluginInstance>(library->api(), wire::readConfig(request->second),
                                                progress);
          } catch (const RefusedError& e) {
            writeAll(wire::refusedFrame({e.what()}));
            return 0;
          }
          if (!writeAll(wire::frame(wire::Type::Created, {}))) return 1;
          break;
        case wire::Type::Samples: {
          if (!instance) return 3;
          const std::vector<wire::Stretch> stretches = wire::readStretches(request->second);
          const wire::Estimates estimates = instance->run(stretches.data(), stretches.size());
          // What the plugin printed reaches the program before the reply.
          std::fflush(stdout);
          std::fflush(stderr);
          if (!writeAll(wire::estimatesFrame(estimates))) return 1;
          break;
        }
        case wire::Type::Finish:
          instance.reset();
          return 0;
        default:
          return 3;
      }
    }
  } catch (const wire::ProtocolError&) {
    return 3;
  }
  instance.reset();
  return 0;
}
