// Repeating a recorded run: the repeat's trace equals the trace written
// while the run went, whatever the user changed in its message pumps (a
// check box, a model parameter, Stop, a nested run), for a run that ended
// empty, stopped or in an error; a repeat that cannot give the same run says
// so; Cancel and every other end put the program's state back.
#include "core/run_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "core/accuracy.h"
#include "core/canvas.h"
#include "core/engine.h"
#include "core/graphplot.h"
#include "core/trace.h"
#include "support/test_host.h"

namespace {

using testing_support::TestHost;

// A file in memory for a trace.
class MemoryFile {
 public:
  MemoryFile() : file_(open_memstream(&data_, &size_)) {}
  ~MemoryFile() {
    if (file_) std::fclose(file_);
    std::free(data_);
  }
  std::FILE* get() { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// A test host that draws the graph on a canvas of a window's size and
// writes the trace of the outermost run as it goes, as the command-line
// tool does; a run nested in its pump draws but leaves the trace alone.
class TracingHost : public TestHost {
 public:
  explicit TracingHost(std::FILE* trace) : writer(trace) {}

  void graphInit() override {
    TestHost::graphInit();
    graphplot::graphInit(canvas);
  }
  void graphPoint() override {
    TestHost::graphPoint();
    if (depth == 1) writer.graphPoint();
    graphplot::graphPoint(canvas);
  }
  void runStarted() override {
    if (depth != 1) return;
    tracker.start();
    writer.runStarted();
  }
  void blockEnded(const run::BlockEnd& block) override {
    if (depth != 1) return;
    tracker.blockEnded(block);
    writer.blockEnded(tracker.figures().finalErrorPct);
  }

  canvas::NullCanvas canvas{1024, 300};
  trace::Writer writer;
  accuracy::Tracker tracker;
};

bool sameState(const engine::State& a, const engine::State& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

class RunRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::resetToStart();
    run::stopRequested = false;
  }

  // Runs on `host` through a recorder, then repeats the run and compares
  // the two traces.
  void recordAndRepeat(TracingHost& host, MemoryFile& live) {
    run_record::Recorder recorder(host, host.canvas);
    ++host.depth;
    try {
      run::btnSimulClick(recorder);
    } catch (const std::exception& e) {
      host.messages.emplace_back(e.what());
    }
    --host.depth;
    record = recorder.take();
    ASSERT_TRUE(record.ended);
    liveTrace = live.text();

    engine::State before;
    std::memcpy(static_cast<void*>(&before), &engine::state, sizeof before);
    MemoryFile repeated;
    result = run_record::replay(record, repeated.get());
    repeatedTrace = repeated.text();
    EXPECT_TRUE(sameState(engine::state, before)) << "the state is not put back";
  }

  run_record::Record record;
  run_record::ReplayResult result;
  std::string liveTrace;
  std::string repeatedTrace;
};

// A sine load of 300 mCA on 400 mCA DC: the cell empties in some hours.
void fastLoad(TestHost& host) {
  host.texts["inpsLoadDCbias"] = "400";
  host.texts["inpsLoadMag"] = "300";
  host.texts["inpsLoadPeriod"] = "1000";
}

TEST_F(RunRecordTest, RepeatGivesTheTraceOfTheRunWhateverThePumpChanged) {
  const struct {
    const char* what;
    std::function<void(TracingHost&)> setUp;
    run::RunEnd end;
  } cases[] = {
      {"nothing changed", [](TracingHost& h) { fastLoad(h); }, run::RunEnd::Empty},
      {"the converter and the efficiency toggled",
       [](TracingHost& h) {
         fastLoad(h);
         h.onPump = [&h] {
           if (h.pumps == 3) h.adc = false;
           if (h.pumps == 5) h.efficiency = false;
           if (h.pumps == 9) h.adc = true;
         };
       },
       run::RunEnd::Empty},
      {"a parameter changed, as a plot's paint writes it",
       [](TracingHost& h) {
         fastLoad(h);
         h.onPump = [&h] {
           if (h.pumps == 4) engine::state.sdk = 0.08L;
         };
       },
       run::RunEnd::Empty},
      {"Stop pressed", [](TracingHost& h) { h.pressStopAtPump(7); }, run::RunEnd::Stopped},
      {"a nested run",
       [](TracingHost& h) {
         fastLoad(h);
         h.onPump = [&h] {
           if (h.pumps == 2 && h.depth == 1) h.clickSimulate();
         };
       },
       run::RunEnd::Empty},
      {"a second run, with the random generator moved on",
       [](TracingHost& h) {
         fastLoad(h);
         TestHost first;
         fastLoad(first);
         first.clickSimulate();
         ASSERT_NE(engine::state.randSeed, 0u);
       },
       run::RunEnd::Empty},
      // A graph of 1e-20 days: the first point's position is far
      // beyond the integer range, and the run ends in an error there.
      {"an error", [](TracingHost& h) { h.texts["inpsDays"] = "1e-20"; }, run::RunEnd::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    MemoryFile live;
    TracingHost host(live.get());
    c.setUp(host);
    ASSERT_NO_FATAL_FAILURE(recordAndRepeat(host, live));
    EXPECT_EQ(record.end, c.end);
    EXPECT_TRUE(result.reproduced) << result.difference;
    EXPECT_GT(result.rows, 0);
    EXPECT_EQ(repeatedTrace, liveTrace);
  }
}

TEST_F(RunRecordTest, RepeatThatCannotGiveTheSameRunSaysSo) {
  const struct {
    const char* what;
    std::function<void(run_record::Record&)> alter;
  } cases[] = {
      {"another load",
       [](run_record::Record& r) { r.texts[settings::Key::inpsLoadDCbias] = "500"; }},
      {"another seed",
       [](run_record::Record& r) {
         engine::State s = r.start.stateValue();
         s.randSeed = 12345;
         r.start.setState(s);
       }},
      {"a Stop that was not there",
       [](run_record::Record& r) {
         run_record::Surroundings stopped = r.start;
         stopped.stopRequested = true;
         r.changes.insert(r.changes.begin(), {2, stopped});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    MemoryFile live;
    TracingHost host(live.get());
    fastLoad(host);
    ASSERT_NO_FATAL_FAILURE(recordAndRepeat(host, live));
    ASSERT_TRUE(result.reproduced) << result.difference;
    c.alter(record);
    MemoryFile repeated;
    const run_record::ReplayResult altered = run_record::replay(record, repeated.get());
    EXPECT_FALSE(altered.reproduced);
    EXPECT_FALSE(altered.difference.empty());
  }
}

TEST_F(RunRecordTest, CancelEndsTheRepeatAndPutsTheStateBack) {
  MemoryFile live;
  TracingHost host(live.get());
  fastLoad(host);
  ASSERT_NO_FATAL_FAILURE(recordAndRepeat(host, live));
  // The program has gone on meanwhile.
  engine::state.sdKb = 1234;
  engine::state.simTime = 42;
  run::stopRequested = true;
  engine::State before;
  std::memcpy(static_cast<void*>(&before), &engine::state, sizeof before);

  MemoryFile repeated;
  double lastShare = 0;
  EXPECT_THROW(run_record::replay(record, repeated.get(),
                                  [&lastShare](double share) {
                                    EXPECT_GE(share, lastShare);
                                    lastShare = share;
                                    if (share >= 0.5) throw run_record::Cancelled();
                                  }),
               run_record::Cancelled);
  EXPECT_GE(lastShare, 0.5);
  EXPECT_LT(lastShare, 1);
  EXPECT_TRUE(sameState(engine::state, before));
  EXPECT_TRUE(run::stopRequested);
}

TEST_F(RunRecordTest, RunThatHasNotEndedIsNotRepeated) {
  MemoryFile live;
  TracingHost host(live.get());
  run_record::Recorder recorder(host, host.canvas);
  MemoryFile repeated;
  const run_record::ReplayResult result = run_record::replay(recorder.record(), repeated.get());
  EXPECT_FALSE(result.reproduced);
  EXPECT_EQ(result.rows, 0);
}

}  // namespace
