// A study of 200 scenarios of about 2000 blocks each (a steady load of
// 2.40 to 2.59 mCA at 40 to 49 °C), through the real gaugelab-cli with one
// and with two jobs, beside the same 200 runs made in this process one after
// another (the bare runs). The study's time per scenario less the bare
// run's is what the worker processes, the pipe, the accuracy figures, the
// listing and the table cost; the ratio of one job to two is the speed-up.
// Both take the number of scenarios as their last argument, for a shorter
// run while trying something out. BM_StudyOverheadInPairs measures that
// difference directly, in pairs of short runs that see the same machine.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/model/run.h"
#include "core/plots/graphplot.h"
#include "support/test_host.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kScenarios = 200;

std::vector<std::string> temperatures() {
  std::vector<std::string> v;
  for (int t = 40; t < 50; ++t) v.push_back(std::to_string(t));
  return v;
}

std::vector<std::string> loads() {
  std::vector<std::string> v;
  for (int i = 0; i < 20; ++i) v.push_back("2." + std::to_string(40 + i));
  return v;
}

std::string joined(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& v : values) text += (text.empty() ? "" : ",") + v;
  return text;
}

fs::path folder() {
  static const fs::path dir = [] {
    const fs::path d =
        fs::temp_directory_path() / ("gaugelab_study_bench_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// The first `count` scenarios of the study (whole temperatures of 20 loads
// each, or the first loads of the first temperature).
std::vector<std::string> temperaturesFor(int count) {
  std::vector<std::string> t = temperatures();
  t.resize(static_cast<std::size_t>((count + 19) / 20));
  return t;
}

std::vector<std::string> loadsFor(int count) {
  std::vector<std::string> l = loads();
  if (count < 20) l.resize(static_cast<std::size_t>(count));
  return l;
}

void runStudy(int jobs, int count) {
  const std::string out = "--out=" + (folder() / "results.csv").string();
  std::vector<std::string> args{GAUGELAB_CLI, "study",
                                "--vary",     "inpsTempDC=" + joined(temperaturesFor(count)),
                                "--vary",     "inpsLoadDCbias=" + joined(loadsFor(count)),
                                out,          "--jobs=" + std::to_string(jobs)};
  std::vector<char*> cargs;
  for (std::string& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, GAUGELAB_CLI, nullptr, nullptr, cargs.data(), environ) != 0)
    throw std::runtime_error("cannot start gaugelab-cli");
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the study failed");
}

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Wall-clock time per scenario, and the processor time of the tool and all
// its workers per scenario, which a loaded machine disturbs far less.
void BM_Study(benchmark::State& bench) {
  const int jobs = static_cast<int>(bench.range(0));
  const int count = static_cast<int>(bench.range(1));
  double cpu = 0;
  for (auto _ : bench) {
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    runStudy(jobs, count);
    cpu += cpuSeconds(RUSAGE_CHILDREN) - before;
  }
  bench.counters["cpu_ms_per_scenario"] =
      benchmark::Counter(cpu * 1e3 / count, benchmark::Counter::kAvgIterations);
  bench.counters["ms_per_scenario"] = benchmark::Counter(
      static_cast<double>(count) * 1e-3,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Study)
    ->Args({1, kScenarios})
    ->Args({2, kScenarios})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// The first `count` of the 200 runs in this process, each from the start
// state, without a listing and without accuracy figures; their processor
// time in seconds and their blocks. The bare run checks the time graph's
// positions, as every run of the tool does (they can end it with an error);
// without `checkGraph` it is the model alone.
struct BareTimes {
  double cpuSeconds = 0;
  double blocks = 0;
};

BareTimes bareRuns(int count, bool checkGraph) {
  BareTimes times;
  const double before = cpuSeconds(RUSAGE_SELF);
  for (const std::string& t : temperaturesFor(count))
    for (const std::string& load : loadsFor(count)) {
      model::engine::Model model;
      testing_support::TestHost host = testing_support::benchmarkHost(model);
      if (checkGraph) host.onGraphPoint = [&model] { plots::graphplot::checkGraphPoint(model); };
      host.texts["inpsTempDC"] = t;
      host.texts["inpsLoadDCbias"] = load;
      model::run::btnSimulClick(model, host);
      times.blocks += static_cast<double>(model.state.simTime / 600);
      benchmark::DoNotOptimize(host.ofsText());
    }
  times.cpuSeconds = cpuSeconds(RUSAGE_SELF) - before;
  return times;
}

void bareRunsBenchmark(benchmark::State& bench, bool checkGraph) {
  const int count = static_cast<int>(bench.range(0));
  BareTimes total;
  for (auto _ : bench) {
    const BareTimes times = bareRuns(count, checkGraph);
    total.cpuSeconds += times.cpuSeconds;
    total.blocks += times.blocks;
  }
  bench.counters["ms_per_scenario"] = benchmark::Counter(
      static_cast<double>(count) * 1e-3,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  bench.counters["cpu_ms_per_scenario"] =
      benchmark::Counter(total.cpuSeconds * 1e3 / count, benchmark::Counter::kAvgIterations);
  bench.counters["blocks_per_scenario"] =
      benchmark::Counter(total.blocks / count, benchmark::Counter::kAvgIterations);
}

void BM_BareRuns(benchmark::State& bench) {
  bareRunsBenchmark(bench, true);
}
BENCHMARK(BM_BareRuns)->Arg(kScenarios)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_EngineRuns(benchmark::State& bench) {
  bareRunsBenchmark(bench, false);
}
BENCHMARK(BM_EngineRuns)->Arg(kScenarios)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The overhead alone, measured in pairs: a study of `count` scenarios with
// one job, then the same bare runs, again and again. A shared or virtual
// machine slows down for tens of seconds at a time, which moves the two
// long runs above apart by more than the overhead itself; the two halves of
// a pair see the same machine. The figure is the median over the pairs of
// the processor time per scenario of the study less that of the bare runs.
// Both halves run on the processor this one is on (the tool and its worker
// inherit the choice): the virtual processors of such a machine can differ
// in speed by as much. The study's start (the tool, its worker, the table)
// is shared by fewer scenarios here than in a 200-scenario study, so this
// errs high.
void BM_StudyOverheadInPairs(benchmark::State& bench) {
  const int count = static_cast<int>(bench.range(0));
  const int pairs = static_cast<int>(bench.range(1));
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  std::vector<double> study, bare, overhead;
  for (auto _ : bench) {
    for (int pair = 0; pair < pairs; ++pair) {
      const double before = cpuSeconds(RUSAGE_CHILDREN);
      runStudy(1, count);
      study.push_back((cpuSeconds(RUSAGE_CHILDREN) - before) * 1e3 / count);
      bare.push_back(bareRuns(count, true).cpuSeconds * 1e3 / count);
      overhead.push_back(study.back() - bare.back());
    }
  }
  sched_setaffinity(0, sizeof all, &all);
  bench.counters["study_cpu_ms_per_scenario"] = median(study);
  bench.counters["bare_cpu_ms_per_scenario"] = median(bare);
  bench.counters["overhead_cpu_ms_per_scenario"] = median(overhead);
  bench.counters["overhead_min"] = *std::min_element(overhead.begin(), overhead.end());
  bench.counters["overhead_max"] = *std::max_element(overhead.begin(), overhead.end());
}
BENCHMARK(BM_StudyOverheadInPairs)
    ->Args({20, 15})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
