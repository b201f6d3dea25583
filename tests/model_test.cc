// Simulations side by side: each model holds everything its run changes, so
// scenarios run on eight threads at once give exactly what each gives alone
// (the run reference and fast-versus-full tests pin what "alone" is), and a
// model lives and dies without leaving anything behind. Runs under
// ThreadSanitizer in CI.
#include "core/model/model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/formats/profile.h"
#include "core/formats/protocol.h"
#include "core/model/accuracy.h"
#include "core/model/gauge.h"
#include "core/model/run.h"
#include "core/model/schedule_stimulus.h"
#include "core/model/stimulus.h"
#include "core/numeric/numeric.h"
#include "core/replay/trace.h"
#include "support/test_host.h"

namespace {

using testing_support::TestHost;

// One scenario: the run's texts and check boxes beyond the defaults, and
// what drives it.
struct Scenario {
  const char* name;
  std::vector<std::pair<std::string, std::string>> texts;
  bool adc = true;
  bool efficiency = true;
  bool schmitt = false;
  std::string profile{};   // a load profile's text, if any
  std::string protocol{};  // a protocol's text, if any
  // Stop pressed by another thread while the run waits in pump n (0: never).
  int stopFromThreadAtPump = 0;
};

// Everything a run leaves that a user or a report sees.
struct Result {
  std::string end;
  std::vector<std::string> listing;
  std::string learnedOffset;
  std::vector<std::string> messages;
  std::vector<std::string> accuracy;
  std::string trace;
  bool operator==(const Result&) const = default;
};

// The host as the tool's: the trace written as the run goes, the accuracy
// figures followed.
class ScenarioHost final : public TestHost {
 public:
  ScenarioHost(model::engine::Model& model, std::FILE* trace)
      : TestHost(model), writer_(model.state, trace) {
    tracker.emplace();
  }
  void runStarted() override {
    TestHost::runStarted();
    writer_.runStarted();
  }
  void blockEnded(const model::run::BlockEnd& block) override {
    TestHost::blockEnded(block);
    writer_.blockEnded(tracker->figures().finalErrorPct);
  }
  void graphPoint() override {
    writer_.graphPoint();
    TestHost::graphPoint();
  }
  replay::trace::Writer& writer() { return writer_; }

 private:
  replay::trace::Writer writer_;
};

std::string fileText(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

// The scenario on a model of its own, start to end.
Result runAlone(const Scenario& c) {
  model::engine::Model model;
  std::FILE* traceFile = std::tmpfile();
  EXPECT_NE(traceFile, nullptr);
  Result result;
  {
    ScenarioHost host(model, traceFile);
    for (const auto& [name, text] : c.texts) host.texts[name] = text;
    host.adc = c.adc;
    host.efficiency = c.efficiency;
    host.checks["inpsSchmitt"] = c.schmitt;
    // Stop from another thread: the run waits in its pump until that thread
    // has set the flag, so the stop lands in the same block every time.
    std::thread stopper;
    if (c.stopFromThreadAtPump > 0) {
      host.onPump = [&host, &model, &stopper, &c] {
        if (host.pumps != c.stopFromThreadAtPump) return;
        std::promise<void> stopped;
        std::future<void> done = stopped.get_future();
        stopper = std::thread([&model, promise = std::move(stopped)]() mutable {
          model.stopRequested = true;
          promise.set_value();
        });
        done.wait();
      };
    }
    // The schedule, if any, and the built-in generators behind it.
    model::stimulus::BuiltInGenerators generators(model.state);
    std::unique_ptr<model::stimulus::Stimulus> schedule;
    if (!c.profile.empty()) {
      auto text = std::make_shared<const std::string>(c.profile);
      std::istringstream in(*text);
      const formats::profile::Summary summary = formats::profile::check(in, {});
      schedule = std::make_unique<model::stimulus::ScheduleStimulus>(
          std::make_unique<formats::profile::Source>(
              [text] { return std::make_unique<std::istringstream>(*text); },
              formats::profile::Options{}, summary),
          false, generators, model.state);
    } else if (!c.protocol.empty()) {
      schedule = std::make_unique<model::stimulus::ScheduleStimulus>(
          std::make_unique<formats::protocol::Source>(formats::protocol::parse(c.protocol, {})),
          false, generators, model.state);
    }
    try {
      result.end = model::run::runEndText(model::run::btnSimulClick(
          model, host, {model::stimulus::Evaluation::Fast, schedule.get(), 1}));
    } catch (const std::exception& e) {
      result.end = std::string("error: ") + e.what();
    }
    if (stopper.joinable()) stopper.join();
    host.writer().finish();
    result.listing = host.listing;
    result.learnedOffset = host.ofsText();
    result.messages = host.messages;
    result.accuracy = model::accuracy::summaryLines(*host.tracker, ".");
  }
  result.trace = fileText(traceFile);
  std::fclose(traceFile);
  return result;
}

const Scenario kScenarios[] = {
    {"built-in load to the empty cell", {{"inpsLoadDCbias", "1000"}}},
    {"built-in sine load without the converter",
     {{"inpsLoadDCbias", "600"}, {"inpsLoadMag", "500"}, {"inpsLoadPeriod", "900"}},
     false},
    {"square wave through a 12-bit converter with errors",
     {{"inpsLoadDCbias", "300"},
      {"inpsLoadMag", "900"},
      {"inpsSchmittTh", "0.5"},
      {"adcBits", "12"},
      {"adcOffset", "1.5"},
      {"adcGainPct", "-2"}},
     true,
     true,
     true},
    {"load profile",
     {},
     true,
     true,
     false,
     "time_s,current_mCA,temperature_C\n0,900,20\n1200.5,1500,35\n2400,-300,30\n3000,1200,10\n"
     "1e6,1200,10\n"},
    {"protocol",
     {},
     false,
     true,
     false,
     "",
     "discharge at 700 mCA for 20 min at 5 \u00b0C, rest for 7.5 s, charge at 0.3 C for 10 min\n"
     "discharge at 1.3 C until empty at 40 \u00b0C\n"},
    {"an overflow ends the run", {{"inpsLoadDCbias", "1000"}, {"inpsLoadPeriod", "1e-4940"}}},
    {"a negative step charge is an internal error", {{"inpsLoadDCbias", "-5"}}},
    {"stopped from another thread", {}, true, true, false, "", "", 3},
    {"a bad setting ends the run", {{"inpsTempMag", "ten"}}},
};

TEST(Models, ScenariosOnEightThreadsEqualEachRunAlone) {
  std::vector<Result> alone;
  for (const Scenario& c : kScenarios) alone.push_back(runAlone(c));
  // The scenarios differ from each other, and each ends the way it is meant
  // to: the comparison below is not between empty results.
  EXPECT_NE(alone[0].trace, alone[1].trace);
  EXPECT_EQ(alone[0].end, model::run::runEndText(model::run::RunEnd::Empty));
  EXPECT_EQ(alone[3].end, model::run::runEndText(model::run::RunEnd::Empty));
  EXPECT_EQ(alone[4].end, model::run::runEndText(model::run::RunEnd::Empty));
  EXPECT_EQ(alone[5].end, "error: Floating point overflow");
  EXPECT_EQ(alone[6].end, model::run::runEndText(model::run::RunEnd::InternalError));
  EXPECT_EQ(alone[7].end, model::run::runEndText(model::run::RunEnd::Stopped));
  EXPECT_NE(alone[0].learnedOffset, alone[7].learnedOffset);

  // Each thread runs every scenario, starting at a different one, so that
  // at any moment eight different scenarios are under way.
  constexpr int kThreads = 8;
  const int n = static_cast<int>(std::size(kScenarios));
  std::vector<std::vector<Result>> together(kThreads, std::vector<Result>(n));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &together] {
      for (int k = 0; k < n; ++k) {
        const int i = (t + k) % n;
        together[t][i] = runAlone(kScenarios[i]);
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(std::string(kScenarios[i].name) + " on thread " + std::to_string(t));
      const Result& a = alone[static_cast<std::size_t>(i)];
      const Result& b = together[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)];
      EXPECT_EQ(b.end, a.end);
      EXPECT_EQ(b.listing, a.listing);
      EXPECT_EQ(b.learnedOffset, a.learnedOffset);
      EXPECT_EQ(b.messages, a.messages);
      EXPECT_EQ(b.accuracy, a.accuracy);
      EXPECT_TRUE(b.trace == a.trace) << "the traces differ";
    }
}

// The resident set size in kB, from the kernel's account of this process.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(Models, AThousandModelsCreatedRunAndDestroyedLeaveNoMemoryBehind) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer holds freed memory in quarantine, so the resident size
  // grows whatever the model does; the leak checker watches this build.
  GTEST_SKIP() << "the resident size means nothing under AddressSanitizer";
#endif
  const auto shortRun = [] {
    auto model = std::make_unique<model::engine::Model>();
    TestHost host(*model);
    host.texts["inpsLoadDCbias"] = "500";
    host.pressStopAtPump(3);
    host.tracker.emplace();
    host.clickSimulate();
    return host.statusCalls;
  };
  // Warm up the allocator's pools before measuring.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(shortRun(), 3);
  const long before = residentKiB();
  ASSERT_GT(before, 0);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(shortRun(), 3);
  const long after = residentKiB();
  // A model that kept even a hundred bytes per run would add 100 kB; the
  // allowance covers the allocator's own bookkeeping.
  EXPECT_LT(after - before, 64) << before << " kB before, " << after << " kB after";
}

}  // namespace
