// Repeating a recorded run: the repeat's trace equals the trace written
// while the run went, whatever the user changed in its message pumps (a
// check box, a model parameter, Stop, a nested run), for a run that ended
// empty, stopped or in an error, with the built-in generators or following
// a load profile or protocol (whose file may have changed since); a repeat
// that cannot give the same run says so; Cancel and every other end put the
// program's state back.
#include "core/replay/run_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/formats/stimulus_file.h"
#include "core/model/accuracy.h"
#include "core/model/engine.h"
#include "core/plots/graphplot.h"
#include "core/raster/canvas.h"
#include "core/replay/trace.h"
#include "support/temp_folder.h"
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
  TracingHost(model::engine::Model& model, std::FILE* trace)
      : TestHost(model), writer(model.state, trace) {}

  void graphInit() override {
    TestHost::graphInit();
    plots::graphplot::graphInit(canvas, model);
  }
  void graphPoint() override {
    TestHost::graphPoint();
    if (depth == 1) writer.graphPoint();
    plots::graphplot::graphPoint(canvas, model);
  }
  void runStarted() override {
    if (depth != 1) return;
    tracker.start();
    writer.runStarted();
  }
  void blockEnded(const model::run::BlockEnd& block) override {
    if (depth != 1) return;
    tracker.blockEnded(model.state, block);
    writer.blockEnded(tracker.figures().finalErrorPct);
  }

  raster::canvas::NullCanvas canvas{1024, 300};
  replay::trace::Writer writer;
  model::accuracy::Tracker tracker;
};

bool sameState(const model::engine::State& a, const model::engine::State& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

class RunRecordTest : public ::testing::Test {
 protected:
  model::engine::Model model;

  // Runs on `host` through a recorder, with the built-in generators or
  // following `schedule`, then calls `meanwhile` (what the user does before
  // exporting), repeats the run and compares the two traces.
  void recordAndRepeat(
      TracingHost& host, MemoryFile& live,
      const std::optional<formats::stimulus_file::ScheduleRun>& schedule = std::nullopt,
      const std::function<void()>& meanwhile = {}) {
    replay::run_record::Recorder recorder(model, host, host.canvas);
    ++host.depth;
    try {
      if (schedule)
        formats::stimulus_file::runSchedule(model, recorder, *schedule);
      else
        model::run::btnSimulClick(model, recorder);
    } catch (const std::exception& e) {
      host.messages.emplace_back(e.what());
    }
    --host.depth;
    record = recorder.take();
    record.schedule = schedule;
    ASSERT_TRUE(record.ended);
    liveTrace = live.text();
    if (meanwhile) meanwhile();

    model::engine::State before;
    std::memcpy(static_cast<void*>(&before), &model.state, sizeof before);
    MemoryFile repeated;
    result = replay::run_record::replay(record, repeated.get());
    repeatedTrace = repeated.text();
    EXPECT_TRUE(sameState(model.state, before)) << "the state is not put back";
  }

  replay::run_record::Record record;
  replay::run_record::ReplayResult result;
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
    model::run::RunEnd end;
  } cases[] = {
      {"nothing changed", [](TracingHost& h) { fastLoad(h); }, model::run::RunEnd::Empty},
      {"the converter and the efficiency toggled",
       [](TracingHost& h) {
         fastLoad(h);
         h.onPump = [&h] {
           if (h.pumps == 3) h.adc = false;
           if (h.pumps == 5) h.efficiency = false;
           if (h.pumps == 9) h.adc = true;
         };
       },
       model::run::RunEnd::Empty},
      {"a parameter changed, as a plot's paint writes it",
       [](TracingHost& h) {
         fastLoad(h);
         h.onPump = [&h] {
           if (h.pumps == 4) h.model.state.sdk = 0.08L;
         };
       },
       model::run::RunEnd::Empty},
      {"Stop pressed", [](TracingHost& h) { h.pressStopAtPump(7); }, model::run::RunEnd::Stopped},
      {"a nested run",
       [](TracingHost& h) {
         fastLoad(h);
         h.onPump = [&h] {
           if (h.pumps == 2 && h.depth == 1) h.clickSimulate();
         };
       },
       model::run::RunEnd::Empty},
      {"a second run, with the random generator moved on",
       [](TracingHost& h) {
         fastLoad(h);
         TestHost first(h.model);
         fastLoad(first);
         first.clickSimulate();
         ASSERT_NE(h.model.state.randSeed, 0u);
       },
       model::run::RunEnd::Empty},
      // A graph of 1e-20 days: the first point's position is far
      // beyond the integer range, and the run ends in an error there.
      {"an error", [](TracingHost& h) { h.texts["inpsDays"] = "1e-20"; },
       model::run::RunEnd::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model = model::engine::Model{};
    MemoryFile live;
    TracingHost host(model, live.get());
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
    std::function<void(replay::run_record::Record&)> alter;
  } cases[] = {
      {"another load",
       [](replay::run_record::Record& r) {
         r.texts[model::settings::Key::inpsLoadDCbias] = "500";
       }},
      {"another seed",
       [](replay::run_record::Record& r) {
         model::engine::State s = r.start.stateValue();
         s.randSeed = 12345;
         r.start.setState(s);
       }},
      {"a Stop that was not there",
       [](replay::run_record::Record& r) {
         replay::run_record::Surroundings stopped = r.start;
         stopped.stopRequested = true;
         r.changes.insert(r.changes.begin(), {2, stopped});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model = model::engine::Model{};
    MemoryFile live;
    TracingHost host(model, live.get());
    fastLoad(host);
    ASSERT_NO_FATAL_FAILURE(recordAndRepeat(host, live));
    ASSERT_TRUE(result.reproduced) << result.difference;
    c.alter(record);
    MemoryFile repeated;
    const replay::run_record::ReplayResult altered =
        replay::run_record::replay(record, repeated.get());
    EXPECT_FALSE(altered.reproduced);
    EXPECT_FALSE(altered.difference.empty());
  }
}

TEST_F(RunRecordTest, CancelEndsTheRepeatAndPutsTheStateBack) {
  MemoryFile live;
  TracingHost host(model, live.get());
  fastLoad(host);
  ASSERT_NO_FATAL_FAILURE(recordAndRepeat(host, live));
  // The program has gone on meanwhile.
  model.state.sdKb = 1234;
  model.state.simTime = 42;
  model.stopRequested = true;
  model::engine::State before;
  std::memcpy(static_cast<void*>(&before), &model.state, sizeof before);

  MemoryFile repeated;
  double lastShare = 0;
  EXPECT_THROW(replay::run_record::replay(record, repeated.get(),
                                          [&lastShare](double share) {
                                            EXPECT_GE(share, lastShare);
                                            lastShare = share;
                                            if (share >= 0.5) throw replay::run_record::Cancelled();
                                          }),
               replay::run_record::Cancelled);
  EXPECT_GE(lastShare, 0.5);
  EXPECT_LT(lastShare, 1);
  EXPECT_TRUE(sameState(model.state, before));
  EXPECT_TRUE(model.stopRequested);
}

TEST_F(RunRecordTest, RunThatHasNotEndedIsNotRepeated) {
  MemoryFile live;
  TracingHost host(model, live.get());
  replay::run_record::Recorder recorder(model, host, host.canvas);
  MemoryFile repeated;
  const replay::run_record::ReplayResult result =
      replay::run_record::replay(recorder.record(), repeated.get());
  EXPECT_FALSE(result.reproduced);
  EXPECT_EQ(result.rows, 0);
}

// Schedules for the runs below, in a folder of their own. A profile's bytes
// are kept as the control window keeps them.
class ScheduleRecordTest : public RunRecordTest {
 public:
  std::filesystem::path write(const std::string& name, const std::string& text) {
    return folder_.file(name, text);
  }
  formats::stimulus_file::ScheduleRun profileRun(
      const std::string& name, const std::string& text,
      const formats::stimulus_file::Settings& settings = {}, long double chargeEfficiency = 1) {
    const std::string path = write(name, text).string();
    return {std::make_shared<const formats::stimulus_file::Loaded>(
                formats::stimulus_file::Loaded::profile(path, settings,
                                                        formats::stimulus_file::Reading::Kept)),
            chargeEfficiency, model::stimulus::Evaluation::Fast};
  }
  formats::stimulus_file::ScheduleRun protocolRun(
      const std::string& name, const std::string& text,
      const formats::stimulus_file::Settings& settings = {}, long double chargeEfficiency = 1) {
    const std::string path = write(name, text).string();
    return {std::make_shared<const formats::stimulus_file::Loaded>(
                formats::stimulus_file::Loaded::protocol(path, settings)),
            chargeEfficiency, model::stimulus::Evaluation::Fast};
  }

  testing_support::TempFolder folder_{"run-record-test"};
};

// Two hours of discharge, a charge and a discharge again, with the log's
// own temperature: the log ends before the cell is empty.
constexpr const char* kChargingLog =
    "time_s,current_mCA,temperature_C\n0,1000,25\n1200,-1500,31.5\n2400,900,18\n4000,0,25\n";

// The repeat of a schedule's run follows the schedule as the run read it:
// the file is rewritten with another log before the repeat, and the repeat
// still gives the run's trace.
TEST_F(ScheduleRecordTest, RepeatGivesTheTraceOfAScheduleRunAfterItsFileChanged) {
  const std::string otherLog = "time_s,current_mCA\n0,3000\n100000,0\n";
  const struct {
    const char* what;
    std::function<formats::stimulus_file::ScheduleRun(ScheduleRecordTest&)> schedule;
    std::function<void(TracingHost&)> setUp;
    model::run::RunEnd end;
  } cases[] = {
      {"a charging log with temperatures, 90 % stored, to its end",
       [](ScheduleRecordTest& t) { return t.profileRun("log.csv", kChargingLog, {}, 0.9L); },
       [](TracingHost&) {}, model::run::RunEnd::ScheduleEnded},
      {"a log in amperes counted charge-positive, looped, stopped",
       [](ScheduleRecordTest& t) {
         return t.profileRun("log.csv", "time_s;current_A\n0;-1\n600;3\n1200;0\n", {true, true, 2});
       },
       [](TracingHost& h) { h.pressStopAtPump(9); }, model::run::RunEnd::Stopped},
      {"a protocol that charges until full and discharges until empty",
       [](ScheduleRecordTest& t) {
         return t.protocolRun("steps.txt",
                              "discharge at 1 C for 30 min at 10 \u00b0C\n"
                              "charge at 500 mCA until full\nrest for 10 min\n"
                              "discharge at 2 C until empty\n",
                              {}, 0.8L);
       },
       [](TracingHost&) {}, model::run::RunEnd::Empty},
      {"a protocol with a run nested in a pump and the converter toggled",
       [](ScheduleRecordTest& t) {
         return t.protocolRun("steps.txt",
                              "repeat 3 { discharge at 1 C for 20 min, rest for 5 min }\n");
       },
       [](TracingHost& h) {
         fastLoad(h);
         h.onPump = [&h] {
           if (h.pumps == 2 && h.depth == 1) h.clickSimulate();
           if (h.pumps == 3) h.adc = false;
         };
       },
       // The nested run empties the cell the two runs share.
       model::run::RunEnd::Empty},
      // The graph's first point lies far beyond the integer range.
      {"a log ended by an error",
       [](ScheduleRecordTest& t) { return t.profileRun("log.csv", kChargingLog); },
       [](TracingHost& h) { h.texts["inpsDays"] = "1e-20"; }, model::run::RunEnd::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model = model::engine::Model{};
    MemoryFile live;
    TracingHost host(model, live.get());
    c.setUp(host);
    const formats::stimulus_file::ScheduleRun schedule = c.schedule(*this);
    ASSERT_NO_FATAL_FAILURE(recordAndRepeat(host, live, schedule, [&] {
      write("log.csv", otherLog);
      write("steps.txt", "discharge at 3 C for 1 h\n");
    }));
    EXPECT_EQ(record.end, c.end);
    EXPECT_TRUE(result.reproduced) << result.difference;
    EXPECT_GT(result.rows, 0);
    EXPECT_EQ(repeatedTrace, liveTrace);
  }
}

// A record whose schedule, or whose settings beside it, are not those of
// the run gives another run, and the repeat says so.
TEST_F(ScheduleRecordTest, RepeatWithAnotherScheduleSaysSo) {
  const struct {
    const char* what;
    std::function<void(ScheduleRecordTest&, replay::run_record::Record&)> alter;
  } cases[] = {
      {"another log",
       [](ScheduleRecordTest& t, replay::run_record::Record& r) {
         r.schedule = t.profileRun("other.csv",
                                   "time_s,current_mCA,temperature_C\n0,1000,25\n1200,-1500,31.5\n"
                                   "2400,901,18\n4000,0,25\n",
                                   {}, 0.9L);
       }},
      {"a protocol",
       [](ScheduleRecordTest& t, replay::run_record::Record& r) {
         r.schedule = t.protocolRun("steps.txt", "discharge at 1 C for 2 h\n", {}, 0.9L);
       }},
      {"another charge efficiency",
       [](ScheduleRecordTest&, replay::run_record::Record& r) {
         r.schedule->chargeEfficiency = 0.8L;
       }},
      {"the same log looped",
       [](ScheduleRecordTest& t, replay::run_record::Record& r) {
         r.schedule = t.profileRun("looped.csv", kChargingLog, {false, true, 0}, 0.9L);
       }},
      {"the built-in generators",
       [](ScheduleRecordTest&, replay::run_record::Record& r) { r.schedule.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model = model::engine::Model{};
    MemoryFile live;
    TracingHost host(model, live.get());
    // The load boxes matter only to the built-in generators: a short run
    // where a case repeats with them.
    fastLoad(host);
    ASSERT_NO_FATAL_FAILURE(
        recordAndRepeat(host, live, profileRun("log.csv", kChargingLog, {}, 0.9L)));
    ASSERT_EQ(record.end, model::run::RunEnd::ScheduleEnded);
    ASSERT_TRUE(result.reproduced) << result.difference;
    c.alter(*this, record);
    MemoryFile repeated;
    const replay::run_record::ReplayResult altered =
        replay::run_record::replay(record, repeated.get());
    EXPECT_FALSE(altered.reproduced);
    EXPECT_FALSE(altered.difference.empty());
  }
  // And a schedule given to a run of the built-in generators.
  model = model::engine::Model{};
  MemoryFile live;
  TracingHost host(model, live.get());
  fastLoad(host);
  ASSERT_NO_FATAL_FAILURE(recordAndRepeat(host, live));
  ASSERT_TRUE(result.reproduced) << result.difference;
  record.schedule = profileRun("log.csv", kChargingLog);
  MemoryFile repeated;
  EXPECT_FALSE(replay::run_record::replay(record, repeated.get()).reproduced);
}

}  // namespace
