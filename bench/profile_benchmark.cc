// Load profiles. Reading: a log of ten million rows at 1 Hz (time, current
// in mCA, temperature), streamed through the check that precedes a run;
// reports rows per second and the peak resident memory of the whole
// process, which the reader's bounded buffer keeps flat whatever the length
// of the log. Replay: a run driven by a 1 Hz random-walk log with a
// temperature column, converter and efficiency correction on; reports
// simulated seconds per second.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "core/formats/profile.h"
#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/model/run.h"
#include "core/model/schedule_stimulus.h"
#include "core/model/stimulus.h"
#include "support/test_host.h"

namespace {

constexpr long kRows = 10'000'000;

// A scratch log in the temporary folder, written once per process and
// removed at exit: a 1 Hz random walk of the current around 500 mCA and a
// slow temperature swing, as a cycler exports them.
class ScratchLog {
 public:
  ScratchLog(const char* name, long rows, long meanMicroCA)
      : path_(std::filesystem::temp_directory_path() /
              ("gaugelab_" + std::string(name) + "_" + std::to_string(getpid()) + ".csv")) {
    std::FILE* out = std::fopen(path_.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write " + path_.string());
    std::fputs("time_s,current_mCA,temperature_C\n", out);
    std::mt19937 random(7);
    long current = meanMicroCA;  // µCA
    for (long i = 0; i < rows; ++i) {
      // A walk that keeps being pulled back towards its mean.
      current += static_cast<long>(random() % 2001) - 1000 + (meanMicroCA - current) / 256;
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
  static const ScratchLog log("profile_bench", kRows, 500'000);
  std::int64_t rows = 0;
  for (auto _ : bench) {
    const formats::profile::Summary summary = formats::profile::checkFile(log.path(), {});
    rows += summary.rows;
    benchmark::DoNotOptimize(summary.lastTime);
  }
  bench.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
  bench.counters["peak_rss_MB"] = benchmark::Counter(peakResidentMB());
}
BENCHMARK(BM_ReadTenMillionRowProfile)->Unit(benchmark::kMillisecond)->UseRealTime();

// About 100 mCA for a day, between 15 and 35 °C, so that the efficiency
// law's temperature term is in play half the time: the cell is empty after
// some nine and a half hours.
void BM_ReplayRandomWalkProfile(benchmark::State& bench) {
  static const ScratchLog log("replay_bench", 86'400, 100'000);
  static const formats::profile::Summary summary = formats::profile::checkFile(log.path(), {});
  long double simulated = 0;
  long double last = 0;
  for (auto _ : bench) {
    model::engine::Model model;
    testing_support::TestHost host = testing_support::benchmarkHost(model);
    model::stimulus::BuiltInGenerators generators(model.state);
    model::stimulus::ScheduleStimulus replay(
        std::make_unique<formats::profile::Source>(formats::profile::fileOpener(log.path()),
                                                   formats::profile::Options{}, summary),
        false, generators, model.state);
    model::run::btnSimulClick(model, host, {model::stimulus::Evaluation::Fast, &replay, 1});
    simulated += model.state.simTime;
    last = model.state.simTime;
  }
  bench.counters["simulated_s"] = benchmark::Counter(static_cast<double>(last));
  bench.counters["simulated_s_per_s"] =
      benchmark::Counter(static_cast<double>(simulated), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplayRandomWalkProfile)->Unit(benchmark::kMillisecond)->UseRealTime();

// A dense log looped: a million rows within one second, repeated, so that
// every simulated second reads a whole pass of the log. Ten steps of a run,
// ended by Stop in a pump within the first block; reports simulated seconds
// per second, rows per second, and the longest wall time between two pumps
// (what Stop waits for at most).
void BM_ReplayDenseLoopedProfile(benchmark::State& bench) {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() /
                           ("gaugelab_dense_bench_" + std::to_string(getpid()) + ".csv"))
                              .string();
    std::FILE* out = std::fopen(p.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write " + p);
    std::fputs("time_s,current_mCA\n", out);
    for (long i = 0; i <= 1'000'000; ++i)
      std::fprintf(out, "%ld.%06ld,%ld\n", i / 1'000'000, i % 1'000'000, 400 + (i % 200));
    if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + p);
    std::atexit([] { std::filesystem::remove(path); });
    return p;
  }();
  static const formats::profile::Summary summary = formats::profile::checkFile(path, {});
  long double simulated = 0;
  double longestGap = 0;
  for (auto _ : bench) {
    model::engine::Model model;
    testing_support::TestHost host = testing_support::benchmarkHost(model);
    auto last = std::chrono::steady_clock::now();
    host.onPump = [&] {
      const auto now = std::chrono::steady_clock::now();
      longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
      last = now;
    };
    host.pressStopAtPump(11);
    model::stimulus::BuiltInGenerators generators(model.state);
    model::stimulus::ScheduleStimulus replay(
        std::make_unique<formats::profile::Source>(formats::profile::fileOpener(path),
                                                   formats::profile::Options{}, summary),
        true, generators, model.state);
    model::run::btnSimulClick(model, host, {model::stimulus::Evaluation::Fast, &replay, 1});
    simulated += model.state.simTime;
  }
  bench.counters["simulated_s_per_s"] =
      benchmark::Counter(static_cast<double>(simulated), benchmark::Counter::kIsRate);
  bench.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(simulated) * static_cast<double>(summary.rows),
                         benchmark::Counter::kIsRate);
  bench.counters["longest_pump_gap_s"] = benchmark::Counter(longestGap);
}
BENCHMARK(BM_ReplayDenseLoopedProfile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
