// What the windows add to a run: the default run to the empty cell, once
// headless and once started by clicking the control window's
// "Recharge/Discharge - simulation" with the terminal and the time graph
// shown (offscreen platform), so that every block pumps the message queue,
// rewrites the listing and repaints the graph. The window run reports its
// wall time as a ratio to the headless one; the target is at most 1.15.
//
// The argument is the number of blocks after which the run is stopped, 0 for
// a run to the empty cell; the shorter run is the one to profile.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "core/model/engine.h"
#include "core/model/run.h"
#include "gui/app.h"
#include "gui/ctrls.h"
#include "gui/platform.h"
#include "support/test_host.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time and learned offset of the headless run, by block limit.
struct Measured {
  double seconds = 0;
  std::string ofsText;
};
std::map<std::int64_t, Measured>& headless() {
  static std::map<std::int64_t, Measured> measured;
  return measured;
}

// The best wall time of each kind of run over all repetitions, by block
// limit: the machine's other load only ever adds time.
struct Best {
  double headless = 0;
  double window = 0;
};
std::map<std::int64_t, Best>& best() {
  static std::map<std::int64_t, Best> times;
  return times;
}

void keepBest(double& kept, double seconds) {
  if (kept == 0 || seconds < kept) kept = seconds;
}


void setCounters(benchmark::State& bench, double seconds, long double simulatedS) {
  bench.counters["simulated_s"] = static_cast<double>(simulatedS);
  bench.counters["simulated_s_per_s"] = static_cast<double>(simulatedS) / seconds;
}

void BM_HeadlessRun(benchmark::State& bench) {
  const std::int64_t blocks = bench.range(0);
  double seconds = 0;
  std::string ofsText;
  long double simulated = 0;
  for (auto _ : bench) {
    // The desktop's model exists only with its windows: the headless run
    // has its own.
    model::engine::Model model;
    testing_support::TestHost host = testing_support::benchmarkHost(model, blocks);
    const Clock::time_point start = Clock::now();
    model::run::btnSimulClick(model, host);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ofsText = host.ofsText();
    simulated = model.state.simTime;
  }
  headless()[blocks] = {seconds, ofsText};
  keepBest(best()[blocks].headless, seconds);
  setCounters(bench, seconds, simulated);
}

void BM_WindowRun(benchmark::State& bench) {
  const std::int64_t blocks = bench.range(0);
  std::vector<std::string> messages;
  gui::platform::setMessageBox([&messages](std::string_view text) { messages.emplace_back(text); });
  std::int64_t pumps = 0;
  // Only a limited run needs the hook; the full run pumps as the program
  // does, without one.
  if (blocks != 0) {
    gui::platform::setPumpHook([&pumps, blocks] {
      if (++pumps >= blocks) model::run::btnSimStopClick(gui::app::model());
    });
  }
  gui::app::createWindows();
  gui::app::showMainWindow();
  gui::app::controls_w->btnShowGraph->click();
  QCoreApplication::processEvents();

  double seconds = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    gui::app::model() = model::engine::Model{};
    gui::app::model().stopRequested = false;
    pumps = 0;
    gui::app::controls_w->inpsOfs->setText("0.401157");
    QCoreApplication::processEvents();
    bench.ResumeTiming();
    const Clock::time_point start = Clock::now();
    gui::app::controls_w->btnSimul->click();
    // The last repaint belongs to the run.
    QCoreApplication::processEvents();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  const std::string ofsText = gui::app::controls_w->inpsOfs->text().toStdString();
  // The model goes with the windows.
  const long double simulated = gui::app::model().state.simTime;
  gui::app::destroyWindows();
  gui::platform::setPumpHook({});
  gui::platform::setMessageBox({});

  if (!messages.empty()) {
    bench.SkipWithError(("the run showed a message: " + messages.front()).c_str());
    return;
  }
  setCounters(bench, seconds, simulated);
  keepBest(best()[blocks].window, seconds);
  const auto found = headless().find(blocks);
  if (found != headless().end()) {
    if (blocks == 0 && ofsText != found->second.ofsText)
      bench.SkipWithError("the window run learned another offset than the headless run");
    bench.counters["ratio_to_headless"] = seconds / found->second.seconds;
  }
}

// Headless first: the window run compares itself with it.
BENCHMARK(BM_HeadlessRun)
    ->Arg(1000)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_WindowRun)->Arg(1000)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // No display needed: the windows are drawn offscreen, as in the GUI tests.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationName("gaugelab");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Run with --benchmark_repetitions=N (and random interleaving) for a
  // ratio that the machine's other load does not blur.
  for (const auto& [blocks, times] : best()) {
    if (times.headless == 0 || times.window == 0) continue;
    std::printf("blocks %s: best headless %.3f s, best window %.3f s, ratio %.3f\n",
                blocks == 0 ? "to the empty cell" : std::to_string(blocks).c_str(), times.headless,
                times.window, times.window / times.headless);
  }
  return 0;
}
