// Soak: many consecutive headless runs with random valid settings and many
// fits with random points, watching the resident memory. Build it with
// -DGAUGELAB_SANITIZE=address to have LeakSanitizer check every allocation
// at exit. Exits non-zero if memory keeps growing after the warm-up.
//
//   gaugelab_soak [RUNS] [FITS]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "core/fit/fit.h"
#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/model/run.h"
#include "core/numeric/numeric.h"
#include "core/text/numtext.h"
#include "support/test_host.h"

namespace {

long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string number(std::mt19937_64& random, double low, double high) {
  return text::numtext::numberText(std::uniform_real_distribution<double>(low, high)(random), ".");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int fits = argc > 2 ? std::atoi(argv[2]) : 1000;
  std::mt19937_64 random(12345);
  int runErrors = 0;
  long warmRss = 0;
  long peakRss = 0;

  // One simulation for all the runs, as in the desktop program.
  model::engine::Model model;
  for (int i = 0; i < runs; ++i) {
    testing_support::TestHost host(model);
    host.texts = {
        {"inpsLoadPeriod", number(random, 1, 1000)},   {"inpsLoadMag", number(random, 0, 10)},
        {"inpsLoadDCbias", number(random, 0.001, 10)}, {"inpsTempFreq", number(random, 1, 60)},
        {"inpsTempMag", number(random, 0, 20)},        {"inpsTempDC", number(random, -20, 60)},
        {"inpsSchmittTh", number(random, 0, 10)},      {"inpsTrickleCurr", number(random, 0, 1000)},
        {"inpsOfs", number(random, 0.1, 0.6)},         {"inpsDays", number(random, 1, 100)},
        {"inpsRsense", number(random, 0.1, 10)},       {"adcBits", std::to_string(1 + random() % 24)},
        {"adcOffset", number(random, -3, 3)},          {"adcGainPct", number(random, -5, 5)}};
    host.checks = {{"inpsSchmitt", random() % 2 == 0}, {"chkRandomFreq", random() % 2 == 0}};
    host.adc = random() % 2 == 0;
    host.efficiency = random() % 2 == 0;
    host.pressStopAtPump(1 + static_cast<int>(random() % 4));
    model.stopRequested = false;
    try {
      model::run::btnSimulClick(model, host);
    } catch (const std::exception&) {
      ++runErrors;  // a sine load can drive a step's charge negative, etc.
    }
    if (i == runs / 10) warmRss = residentKiB();
    peakRss = std::max(peakRss, residentKiB());
  }
  const long afterRuns = residentKiB();

  int passed = 0, failed = 0, refused = 0, fitErrors = 0;
  for (int i = 0; i < fits; ++i) {
    model::engine::Model model;
    // Half the sets are measured from a cell near the model, so that some
    // fits pass; the other half are arbitrary.
    const bool nearModel = i % 2 == 0;
    for (auto& p : model.state.xySet) {
      const double t = std::uniform_real_distribution<double>(-10, 50)(random);
      const double days = std::uniform_real_distribution<double>(0, 300)(random);
      double percent = std::uniform_real_distribution<double>(10, 100)(random);
      if (nearModel)
        percent = static_cast<double>(model::engine::sdRemaining(model.state, t, days) * 100) *
                  std::uniform_real_distribution<double>(0.98, 1.02)(random);
      p = random() % 3 == 0 ? model::engine::XYPoint{0, 0, 100}
                            : model::engine::XYPoint{t, days, percent};
      if (p.percent <= 0) p = {0, 0, 100};
    }
    const double focus = numeric::toDouble(numeric::Ext(5 + random() % 26) * 0.01L);
    const double step = numeric::toDouble(numeric::Ext(2 + random() % 4) * 0.01L);
    const double maxErr = std::uniform_real_distribution<double>(0.01, 0.3)(random);
    try {
      const auto outcome = fit::fitSearchCounted(model.state, focus, maxErr, step);
      (outcome.result == fit::FitResult::Passed ? passed : failed)++;
    } catch (const fit::FitRefused&) {
      ++refused;
    } catch (const std::exception&) {
      ++fitErrors;
    }
    peakRss = std::max(peakRss, residentKiB());
  }
  const long afterFits = residentKiB();

  std::printf("runs: %d (%d ended by an error)\n", runs, runErrors);
  std::printf("fits: %d (%d passed, %d failed, %d refused, %d errors)\n", fits, passed, failed,
              refused, fitErrors);
  std::printf("resident KiB: after warm-up %ld, after runs %ld, after fits %ld, peak %ld\n",
              warmRss, afterRuns, afterFits, peakRss);
  // A leak of even a few bytes per run or fit would show as steady growth.
  const bool stable = afterFits - warmRss < 2048;
  std::printf("memory %s\n", stable ? "stable" : "GROWING");
  return stable ? 0 : 1;
}
