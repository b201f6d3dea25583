// What recording a run costs the desktop program (every run is recorded, so
// that its trace can be exported later), and what the repeat that writes
// the trace costs: the default run to the empty cell, headless, drawing the
// graph on a canvas that keeps nothing, as the desktop's host draws it on
// the graph window.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "core/canvas.h"
#include "core/engine.h"
#include "core/run.h"
#include "core/run_record.h"
#include "support/test_host.h"

namespace {

// The benchmarks' host, drawing the graph on a canvas that keeps nothing.
struct DrawingHost {
  DrawingHost() : host(testing_support::benchmarkHost()) { host.graph = &canvas; }
  canvas::NullCanvas canvas{1024, 300};
  testing_support::TestHost host;
};

void BM_DefaultRunPlain(benchmark::State& bench) {
  for (auto _ : bench) {
    engine::resetToStart();
    run::stopRequested = false;
    DrawingHost drawing;
    run::btnSimulClick(drawing.host);
    benchmark::DoNotOptimize(drawing.host.pumps);
  }
}
BENCHMARK(BM_DefaultRunPlain)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_DefaultRunRecorded(benchmark::State& bench) {
  for (auto _ : bench) {
    engine::resetToStart();
    run::stopRequested = false;
    DrawingHost drawing;
    run_record::Recorder recorder(drawing.host, drawing.canvas);
    run::btnSimulClick(recorder);
    benchmark::DoNotOptimize(recorder.record().pumps);
  }
}
BENCHMARK(BM_DefaultRunRecorded)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The repeat with its trace, written to the null device: the export's time
// beside the file system's.
void BM_DefaultRunRepeatedWithTrace(benchmark::State& bench) {
  engine::resetToStart();
  run::stopRequested = false;
  DrawingHost drawing;
  run_record::Recorder recorder(drawing.host, drawing.canvas);
  run::btnSimulClick(recorder);
  const run_record::Record record = recorder.take();
  std::FILE* null = std::fopen("/dev/null", "w");
  long long rows = 0;
  bool reproduced = true;
  for (auto _ : bench) {
    const run_record::ReplayResult result = run_record::replay(record, null);
    rows = result.rows;
    reproduced = reproduced && result.reproduced;
  }
  std::fclose(null);
  bench.counters["rows"] = benchmark::Counter(static_cast<double>(rows));
  if (!reproduced) bench.SkipWithError("the repeat did not reproduce the run");
}
BENCHMARK(BM_DefaultRunRepeatedWithTrace)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
