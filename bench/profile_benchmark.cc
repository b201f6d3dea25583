// Reading a load profile: a log of ten million rows at 1 Hz (time, current
// in mCA, temperature), streamed through the check that precedes a run.
// Reports rows per second and the peak resident memory of the whole
// process, which the reader's bounded buffer keeps flat whatever the length
// of the log.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "core/profile.h"

namespace {

constexpr long kRows = 10'000'000;

// A scratch log in the temporary folder, written once per process and
// removed at exit: a 1 Hz random walk of the current around 500 mCA and a
// slow temperature swing, as a cycler exports them.
class ScratchLog {
 public:
  ScratchLog()
      : path_(std::filesystem::temp_directory_path() /
              ("gaugelab_profile_bench_" + std::to_string(getpid()) + ".csv")) {
    std::FILE* out = std::fopen(path_.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write " + path_.string());
    std::fputs("time_s,current_mCA,temperature_C\n", out);
    std::mt19937 random(7);
    long current = 500'000;  // µCA
    for (long i = 0; i < kRows; ++i) {
      current += static_cast<long>(random() % 2001) - 1000;
      const long temperature = 250 + static_cast<long>((i / 60) % 200) - 100;  // 0.1 °C
      const long magnitude = std::labs(current);
      std::fprintf(out, "%ld,%s%ld.%03ld,%ld.%ld\n", i, current < 0 ? "-" : "", magnitude / 1000,
                   magnitude % 1000, temperature / 10, temperature % 10);
    }
    if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + path_.string());
  }
  ~ScratchLog() { std::filesystem::remove(path_); }
  const std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

double peakResidentMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;  // ru_maxrss is in KiB
}

void BM_ReadTenMillionRowProfile(benchmark::State& bench) {
  static const ScratchLog log;
  std::int64_t rows = 0;
  for (auto _ : bench) {
    const profile::Summary summary = profile::checkFile(log.path(), {});
    rows += summary.rows;
    benchmark::DoNotOptimize(summary.lastTime);
  }
  bench.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  bench.counters["peak_rss_MB"] = benchmark::Counter(peakResidentMB());
}
BENCHMARK(BM_ReadTenMillionRowProfile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
