// What recording a run costs the desktop program (every run is recorded, so
// that its trace can be exported later), and what the repeat that writes
// the trace costs: the default run to the empty cell, headless, drawing the
// graph on a canvas that keeps nothing, as the desktop's host draws it on
// the graph window. The same for a run of a load profile, which the desktop
// reads once into memory and keeps for the repeat: a day's 1 Hz random-walk
// log with temperatures (86,400 rows, 2 MB), beside the same run streamed
// from the file as the command-line tool runs it, and the check that reads
// and keeps the log's bytes beside the check that only streams them.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "core/formats/stimulus_file.h"
#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/model/run.h"
#include "core/raster/canvas.h"
#include "core/replay/run_record.h"
#include "support/test_host.h"

namespace {

// The benchmarks' host, drawing the graph on a canvas that keeps nothing.
struct DrawingHost {
  explicit DrawingHost(model::engine::Model& model) : host(testing_support::benchmarkHost(model)) {
    host.graph = &canvas;
  }
  raster::canvas::NullCanvas canvas{1024, 300};
  testing_support::TestHost host;
};

void BM_DefaultRunPlain(benchmark::State& bench) {
  for (auto _ : bench) {
    model::engine::Model model;
    DrawingHost drawing(model);
    model::run::btnSimulClick(model, drawing.host);
    benchmark::DoNotOptimize(drawing.host.pumps);
  }
}
BENCHMARK(BM_DefaultRunPlain)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_DefaultRunRecorded(benchmark::State& bench) {
  for (auto _ : bench) {
    model::engine::Model model;
    DrawingHost drawing(model);
    replay::run_record::Recorder recorder(model, drawing.host, drawing.canvas);
    model::run::btnSimulClick(model, recorder);
    benchmark::DoNotOptimize(recorder.record().pumps);
  }
}
BENCHMARK(BM_DefaultRunRecorded)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Repeats the recorded run with its trace written to the null device, once
// per iteration: the export's time beside the file system's.
void repeatWithTrace(benchmark::State& bench, const replay::run_record::Record& record) {
  std::FILE* null = std::fopen("/dev/null", "w");
  long long rows = 0;
  bool reproduced = true;
  for (auto _ : bench) {
    const replay::run_record::ReplayResult result = replay::run_record::replay(record, null);
    rows = result.rows;
    reproduced = reproduced && result.reproduced;
  }
  std::fclose(null);
  bench.counters["rows"] = benchmark::Counter(static_cast<double>(rows));
  if (!reproduced) bench.SkipWithError("the repeat did not reproduce the run");
}

// The default run recorded, then repeated with its trace.
void BM_DefaultRunRepeatedWithTrace(benchmark::State& bench) {
  model::engine::Model model;
  DrawingHost drawing(model);
  replay::run_record::Recorder recorder(model, drawing.host, drawing.canvas);
  model::run::btnSimulClick(model, recorder);
  repeatWithTrace(bench, recorder.take());
}
BENCHMARK(BM_DefaultRunRepeatedWithTrace)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// A day's log at 1 Hz in the temporary folder, written once per process and
// removed at exit: the current a random walk around 100 mCA, pulled back to
// its mean, the temperature swinging between 15 and 35 °C; the cell is
// empty after some nine and a half hours.
class DayLog {
 public:
  DayLog()
      : path_(std::filesystem::temp_directory_path() /
              ("gaugelab_run_record_bench_" + std::to_string(getpid()) + ".csv")) {
    std::FILE* out = std::fopen(path_.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write " + path_.string());
    std::fputs("time_s,current_mCA,temperature_C\n", out);
    std::mt19937 random(7);
    constexpr long kMean = 100'000;  // µCA
    long current = kMean;
    for (long i = 0; i < 86'400; ++i) {
      current += static_cast<long>(random() % 2001) - 1000 + (kMean - current) / 256;
      const long temperature = 250 + static_cast<long>((i / 60) % 200) - 100;  // 0.1 °C
      const long magnitude = std::labs(current);
      std::fprintf(out, "%ld,%s%ld.%03ld,%ld.%ld\n", i, current < 0 ? "-" : "", magnitude / 1000,
                   magnitude % 1000, temperature / 10, temperature % 10);
    }
    if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + path_.string());
  }
  ~DayLog() { std::filesystem::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

const DayLog& dayLog() {
  static const DayLog log;
  return log;
}

formats::stimulus_file::ScheduleRun dayLogRun(formats::stimulus_file::Reading reading) {
  return {std::make_shared<const formats::stimulus_file::Loaded>(
              formats::stimulus_file::Loaded::profile(dayLog().path(), {}, reading)),
          1, model::stimulus::Evaluation::Fast};
}

void BM_ProfileCheckStreamed(benchmark::State& bench) {
  for (auto _ : bench)
    benchmark::DoNotOptimize(dayLogRun(formats::stimulus_file::Reading::Streamed));
}
BENCHMARK(BM_ProfileCheckStreamed)->Unit(benchmark::kMillisecond);

void BM_ProfileCheckKeepingBytes(benchmark::State& bench) {
  for (auto _ : bench) benchmark::DoNotOptimize(dayLogRun(formats::stimulus_file::Reading::Kept));
}
BENCHMARK(BM_ProfileCheckKeepingBytes)->Unit(benchmark::kMillisecond);

// As the command-line tool runs it: streamed from the file, not recorded.
void BM_ProfileRunStreamedPlain(benchmark::State& bench) {
  const formats::stimulus_file::ScheduleRun schedule =
      dayLogRun(formats::stimulus_file::Reading::Streamed);
  for (auto _ : bench) {
    model::engine::Model model;
    DrawingHost drawing(model);
    formats::stimulus_file::runSchedule(model, drawing.host, schedule);
    benchmark::DoNotOptimize(drawing.host.pumps);
  }
}
BENCHMARK(BM_ProfileRunStreamedPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

// As the desktop runs it: from the kept bytes, recorded.
void BM_ProfileRunKeptRecorded(benchmark::State& bench) {
  const formats::stimulus_file::ScheduleRun schedule =
      dayLogRun(formats::stimulus_file::Reading::Kept);
  for (auto _ : bench) {
    model::engine::Model model;
    DrawingHost drawing(model);
    replay::run_record::Recorder recorder(model, drawing.host, drawing.canvas);
    formats::stimulus_file::runSchedule(model, recorder, schedule);
    benchmark::DoNotOptimize(recorder.record().pumps);
  }
}
BENCHMARK(BM_ProfileRunKeptRecorded)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProfileRunRepeatedWithTrace(benchmark::State& bench) {
  model::engine::Model model;
  DrawingHost drawing(model);
  replay::run_record::Recorder recorder(model, drawing.host, drawing.canvas);
  const formats::stimulus_file::ScheduleRun schedule =
      dayLogRun(formats::stimulus_file::Reading::Kept);
  formats::stimulus_file::runSchedule(model, recorder, schedule);
  replay::run_record::Record record = recorder.take();
  record.schedule = schedule;
  bench.counters["simulated_s"] =
      benchmark::Counter(static_cast<double>(record.finish.stateValue().simTime));
  repeatWithTrace(bench, record);
}
BENCHMARK(BM_ProfileRunRepeatedWithTrace)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
