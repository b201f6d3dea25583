// Gauge plugins beside the built-in gauge: each fault of a plugin ends that
// gauge alone with a message naming it, the sample and the simulated time,
// and leaves the run, the true cell and the built-in gauge exactly as they
// are without it; the built-in gauge re-implemented as a plugin follows the
// built-in one; the host's reader of the child's replies survives any
// bytes.
#include "gauges/plugin_gauge.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/formats/profile.h"
#include "core/formats/protocol.h"
#include "core/model/accuracy.h"
#include "core/model/model.h"
#include "core/model/run.h"
#include "core/model/schedule_stimulus.h"
#include "gauges/plugin_library.h"
#include "gauges/wire.h"
#include "support/row_name.h"
#include "support/test_host.h"

namespace {

using gauges::GaugeEnd;
using gauges::PluginGauge;
using testing_support::TestHost;

gauges::PluginOptions isolated(long double timeoutS = 10) {
  gauges::PluginOptions options;
  options.runnerPath = GAUGE_RUNNER;
  options.timeoutS = timeoutS;
  return options;
}

gauges::PluginOptions inProcess() {
  gauges::PluginOptions options;
  options.inProcess = true;
  return options;
}

// What the run, the true cell and the built-in gauge leave.
struct Outcome {
  std::vector<std::string> listing;
  std::vector<std::string> ofsWrites;
  std::string state;
  std::array<std::optional<double>, model::accuracy::kFigureCount> figures;
  std::int64_t blocks;
};

std::string stateBytes(const model::engine::State& s) {
  std::string bytes;
  const auto add = [&bytes](const void* p, std::size_t n) {
    bytes.append(static_cast<const char*>(p), n);
  };
  add(&s.ggDischarged, sizeof s.ggDischarged);
  add(&s.ggSelfDischarge, sizeof s.ggSelfDischarge);
  add(&s.learnedOfs, sizeof s.learnedOfs);
  add(&s.dischargedCharge, 10);
  add(&s.selfDischarge, 10);
  add(&s.simTime, 10);
  return bytes;
}

// A run of the default settings that Stop ends after `blocks` blocks (0:
// to the empty cell), with the given plugins beside the built-in gauge.
Outcome runWith(const std::vector<PluginGauge*>& plugins, int blocks,
                model::stimulus::Stimulus* (*makeStimulus)(model::engine::Model&) = nullptr) {
  model::engine::Model model;
  TestHost host(model);
  host.tracker.emplace();
  if (blocks > 0) host.pressStopAtPump(blocks + 1);
  model::run::RunOptions options;
  std::unique_ptr<model::stimulus::Stimulus> stimulus(makeStimulus ? makeStimulus(model) : nullptr);
  options.stimulus = stimulus.get();
  for (PluginGauge* p : plugins) options.gauges.push_back(p);
  const model::run::RunEnd end = model::run::btnSimulClick(model, host, options);
  for (PluginGauge* p : plugins) p->runEnded(model.state, end, "");
  return {host.listing, host.ofsWrites, stateBytes(model.state),
          model::accuracy::figureValues(host.tracker->figures()), host.tracker->figures().blocks};
}

void expectSameRun(const Outcome& a, const Outcome& b) {
  EXPECT_EQ(a.listing, b.listing);
  EXPECT_EQ(a.ofsWrites, b.ofsWrites);
  EXPECT_TRUE(a.state == b.state);
  EXPECT_EQ(a.figures, b.figures);
}

struct FaultCase {
  const char* name;
  const char* plugin;
  const char* params;
  bool inProcess;
  GaugeEnd end;
  std::string message;  // the whole message, or its start where it ends in a number
  bool wholeMessage = true;
};

const FaultCase kFaults[] = {
    {"crash", PLUGIN_MISBEHAVING_GAUGE, "crash=1000", false, GaugeEnd::Crashed,
     "gauge 'misbehaving' crashed at sample 1000 (100.1 s): SIGSEGV"},
    {"abort", PLUGIN_MISBEHAVING_GAUGE, "abort=7001", false, GaugeEnd::Crashed,
     "gauge 'misbehaving' crashed at sample 7001 (700.2 s): SIGABRT"},
    {"exit", PLUGIN_MISBEHAVING_GAUGE, "exit=9", false, GaugeEnd::Crashed,
     "gauge 'misbehaving' crashed at sample 9 (1.0 s): exited with status 3"},
    {"uncaught exception", PLUGIN_THROWING_GAUGE, "", false, GaugeEnd::Crashed,
     "gauge 'throwing' crashed at sample 50 (5.1 s): SIGABRT"},
    {"hang", PLUGIN_MISBEHAVING_GAUGE, "hang=1000", false, GaugeEnd::TimedOut,
     "gauge 'misbehaving' timed out at sample 1000 (100.1 s): no progress in 1 s"},
    {"memory beyond the limit", PLUGIN_MISBEHAVING_GAUGE, "alloc=20", false, GaugeEnd::Crashed,
     "gauge 'misbehaving' crashed at sample 20 (2.1 s): SIGSEGV, after reaching its memory limit "
     "(1 GiB)"},
    {"memory beyond the limit in C++", PLUGIN_THROWING_GAUGE, "allocate", false, GaugeEnd::Crashed,
     "gauge 'throwing' crashed at sample 50 (5.1 s): SIGABRT, after reaching its memory limit "
     "(1 GiB)"},
    {"output", PLUGIN_MISBEHAVING_GAUGE, "print=1000", false, GaugeEnd::Crashed,
     "gauge 'misbehaving' crashed at sample ", false},
    {"output on standard error", PLUGIN_MISBEHAVING_GAUGE, "eprint=1000", false, GaugeEnd::Crashed,
     "gauge 'misbehaving' crashed at sample ", false},
    {"nan", PLUGIN_MISBEHAVING_GAUGE, "nan=6000", false, GaugeEnd::InvalidEstimate,
     "gauge 'misbehaving' gave an invalid estimate at sample 6000 (600.1 s): remaining_CAs is nan"},
    {"negative", PLUGIN_MISBEHAVING_GAUGE, "negative=3", false, GaugeEnd::InvalidEstimate,
     "gauge 'misbehaving' gave an invalid estimate at sample 3 (0.4 s): remaining_CAs is -1.5"},
    {"failed sample", PLUGIN_MISBEHAVING_GAUGE, "fail=12345", false, GaugeEnd::Crashed,
     "gauge 'misbehaving' crashed at sample 12345 (1234.6 s): sample returned 7"},
    {"refused config", PLUGIN_MISBEHAVING_GAUGE, "refuse", false, GaugeEnd::Refused,
     "gauge 'misbehaving' was refused: create refused: this gauge refuses every config"},
    {"in process nan", PLUGIN_MISBEHAVING_GAUGE, "nan=6000", true, GaugeEnd::InvalidEstimate,
     "gauge 'misbehaving' gave an invalid estimate at sample 6000 (600.1 s): remaining_CAs is nan"},
    {"in process failed sample", PLUGIN_MISBEHAVING_GAUGE, "fail=5", true, GaugeEnd::Crashed,
     "gauge 'misbehaving' crashed at sample 5 (0.6 s): sample returned 7"},
    {"in process refused config", PLUGIN_MISBEHAVING_GAUGE, "refuse", true, GaugeEnd::Refused,
     "gauge 'misbehaving' was refused: create refused: this gauge refuses every config"},
};

class PluginFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(PluginFaults, EndTheGaugeAloneWithItsMessage) {
  const FaultCase& c = GetParam();
  const Outcome alone = runWith({}, 3);
  PluginGauge faulty(c.plugin, c.params, c.inProcess ? inProcess() : isolated(1));
  PluginGauge healthy(PLUGIN_COULOMB_COUNTER, "", c.inProcess ? inProcess() : isolated());
  const Outcome beside = runWith({&faulty, &healthy}, 3);
  expectSameRun(beside, alone);
  EXPECT_EQ(faulty.end(), c.end);
  if (c.wholeMessage)
    EXPECT_EQ(faulty.errorMessage(), c.message);
  else
    EXPECT_EQ(faulty.errorMessage().substr(0, c.message.size()), c.message);
  // The other plugin of the run goes on to the end.
  EXPECT_EQ(healthy.end(), GaugeEnd::Ok) << healthy.errorMessage();
  EXPECT_EQ(healthy.tracker().figures().blocks, alone.blocks);
}

INSTANTIATE_TEST_SUITE_P(Gauges, PluginFaults, testing::ValuesIn(kFaults), [](const auto& info) {
  return testing_support::rowName(info.param.name);
});

TEST(PluginFaults, TheMemoryLimitIsToldOnlyWhereItRefusedAnAllocation) {
  // A leak in small blocks reaches the limit as surely as one large block;
  // a request beyond what any machine maps is refused without a limit too,
  // and a crash with no refusal before it has nothing to do with memory.
  struct Case {
    const char* params;
    std::uint64_t limitBytes;
    std::string message;
  };
  const Case cases[] = {
      {"leak=20", std::uint64_t{256} << 20,
       "gauge 'misbehaving' crashed at sample 20 (2.1 s): SIGSEGV, after reaching its memory "
       "limit (256 MiB)"},
      {"huge=20", std::uint64_t{256} << 20,
       "gauge 'misbehaving' crashed at sample 20 (2.1 s): SIGSEGV, after reaching its memory "
       "limit (256 MiB)"},
      {"huge=20", 0, "gauge 'misbehaving' crashed at sample 20 (2.1 s): SIGSEGV"},
      {"crash=20", std::uint64_t{256} << 20,
       "gauge 'misbehaving' crashed at sample 20 (2.1 s): SIGSEGV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.params) + " limit " + std::to_string(c.limitBytes));
    gauges::PluginOptions options = isolated();
    options.memoryLimitBytes = c.limitBytes;
    PluginGauge faulty(PLUGIN_MISBEHAVING_GAUGE, c.params, options);
    runWith({&faulty}, 1);
    EXPECT_EQ(faulty.end(), GaugeEnd::Crashed);
    EXPECT_EQ(faulty.errorMessage(), c.message);
  }
}

TEST(PluginFaults, OutputIsToldWithWhatWasWritten) {
  // Standard output and standard error alike: either would mix into the
  // tool's own lines.
  const std::pair<const char*, const char*> cases[] = {{"print=1000", "debug: sample 1000"},
                                                       {"eprint=1000", "warning: sample 1000"}};
  for (const auto& [params, written] : cases) {
    SCOPED_TRACE(params);
    PluginGauge faulty(PLUGIN_MISBEHAVING_GAUGE, params, isolated());
    runWith({&faulty}, 1);
    EXPECT_EQ(faulty.end(), GaugeEnd::Crashed);
    EXPECT_NE(faulty.errorMessage().find(": wrote to standard output or standard error: \"" +
                                         std::string(written) + "\""),
              std::string::npos)
        << faulty.errorMessage();
  }
}

TEST(PluginInterface, TablesOfAnotherVersionOrSizeAreRefusedNamingBothVersions) {
  struct Case {
    const char* plugin;
    bool inProcess;
    std::string message;
  };
  // The least a host serves: the table before sample_batch.
  const std::string size = std::to_string(offsetof(gaugelab_gauge_api, sample_batch));
  const Case cases[] = {
      {PLUGIN_FUTURE_ABI_GAUGE, false,
       "gauge 'future_abi_gauge.so' was refused: the plugin is built for gauge interface version "
       "2, this program serves version 1"},
      {PLUGIN_FUTURE_ABI_GAUGE, true,
       "gauge 'future_abi_gauge.so' was refused: the plugin is built for gauge interface version "
       "2, this program serves version 1"},
      {PLUGIN_SHORT_TABLE_GAUGE, false,
       "gauge 'short_table_gauge.so' was refused: the plugin's table is 16 bytes, interface "
       "version 1 needs " +
           size + " (plugin version 1, program version 1)"},
      {"/nonexistent/gauge.so", true,
       "gauge 'gauge.so' was refused: cannot load it: /nonexistent/gauge.so: cannot open shared "
       "object file: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    PluginGauge gauge(c.plugin, "", c.inProcess ? inProcess() : isolated());
    runWith({&gauge}, 1);
    EXPECT_EQ(gauge.end(), GaugeEnd::Refused);
    EXPECT_EQ(gauge.errorMessage(), c.message);
    EXPECT_EQ(gauge.tracker().figures().blocks, 0);
  }
}

TEST(PluginInterface, TableProblemsNameTheFieldThatDoesNotFit) {
  gaugelab_gauge_api table{
      GAUGELAB_GAUGE_ABI, sizeof(gaugelab_gauge_api), "x", "1", nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(gauges::tableProblem(&table), "the plugin's table lacks create, sample or destroy");
  EXPECT_EQ(gauges::tableProblem(nullptr),
            "gaugelab_gauge_entry gave no table for interface version 1");
  // A host of a later version names both.
  table.abi_version = 1;
  EXPECT_EQ(gauges::tableProblem(&table, 2),
            "the plugin is built for gauge interface version 1, this program serves version 2");
}

// A profile whose load charges the cell part of the time.
model::stimulus::Stimulus* chargingProfile(model::engine::Model& model) {
  static model::stimulus::BuiltInGenerators* generators = nullptr;
  delete generators;
  generators = new model::stimulus::BuiltInGenerators(model.state);
  auto text = std::make_shared<const std::string>(
      "time_s,current_mCA\n0,900\n1000.25,-600\n2500.7,1400\n4000,-200\n6000,800\n1e6,500\n");
  std::istringstream in(*text);
  const formats::profile::Summary summary = formats::profile::check(in, {});
  return new model::stimulus::ScheduleStimulus(
      std::make_unique<formats::profile::Source>(
          [text] { return std::make_unique<std::istringstream>(*text); },
          formats::profile::Options{}, summary),
      false, *generators, model.state);
}

model::stimulus::Stimulus* protocolSteps(model::engine::Model& model) {
  static model::stimulus::BuiltInGenerators* generators = nullptr;
  delete generators;
  generators = new model::stimulus::BuiltInGenerators(model.state);
  return new model::stimulus::ScheduleStimulus(
      std::make_unique<formats::protocol::Source>(formats::protocol::parse(
          "discharge at 1 C for 20 min\nrest for 5 min\ncharge at 0.5 C for 10 min\n"
          "discharge at 0.3 C for 30 min\n",
          {})),
      false, *generators, model.state);
}

TEST(PluginContract, HoldsForTheBuiltInLoadAProfileWithChargingAndAProtocol) {
  struct Case {
    const char* name;
    model::stimulus::Stimulus* (*stimulus)(model::engine::Model&);
    int blocks;
  };
  const Case cases[] = {{"built-in load", nullptr, 12},
                        {"profile with charging", chargingProfile, 0},
                        {"protocol", protocolSteps, 0}};
  // A plugin with sample alone (an older table) and one with sample_batch
  // too, in a child process and in this one.
  for (const char* plugin : {PLUGIN_CONTRACT_GAUGE, PLUGIN_CONTRACT_BATCH_GAUGE})
    for (const bool inProcessToo : {false, true})
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + plugin + (inProcessToo ? ", in process" : ""));
        PluginGauge contract(plugin, "", inProcessToo ? inProcess() : isolated());
        runWith({&contract}, c.blocks, c.stimulus);
        EXPECT_EQ(contract.end(), GaugeEnd::Ok) << contract.errorMessage();
        EXPECT_GT(contract.tracker().figures().blocks, 0);
      }
}

TEST(PluginInterface, SampleBatchIsReadOnlyWhereTheTableHasIt) {
  struct Case {
    const char* plugin;
    bool batch;
  };
  const Case cases[] = {{PLUGIN_COULOMB_COUNTER, true},
                        {PLUGIN_BUILTIN_GAUGE, true},
                        {PLUGIN_CONTRACT_BATCH_GAUGE, true},
                        {PLUGIN_CONTRACT_GAUGE, false},      // the older, shorter table
                        {PLUGIN_MISBEHAVING_GAUGE, false}};  // a full table, sample_batch null
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    const gauges::PluginLibrary library(c.plugin);
    EXPECT_EQ(gauges::sampleBatchOf(library.api()) != nullptr, c.batch);
  }
  // A table whose size stops short of sample_batch is not read past its end.
  gaugelab_gauge_api table{GAUGELAB_GAUGE_ABI, 0, "x", "1", nullptr, nullptr, nullptr, nullptr};
  table.sample_batch = [](void*, const gaugelab_gauge_sample*, std::size_t,
                          gaugelab_gauge_estimate*) { return 0; };
  table.size = offsetof(gaugelab_gauge_api, sample_batch);
  EXPECT_EQ(gauges::sampleBatchOf(table), nullptr);
  table.size = sizeof table;
  EXPECT_NE(gauges::sampleBatchOf(table), nullptr);
}

// The estimate at each block end (seen at the pumps, after it), through
// sample_batch or through sample alone; the built-in load for 200 blocks.
std::vector<double> blockEstimates(
    const char* plugin, bool inProcessToo, bool batches,
    model::stimulus::Stimulus* (*makeStimulus)(model::engine::Model&)) {
  gauges::PluginOptions options = inProcessToo ? inProcess() : isolated();
  options.sampleBatches = batches;
  options.waitAtBlockEnds = true;
  PluginGauge gauge(plugin, "", options);
  model::engine::Model model;
  TestHost host(model);
  if (!makeStimulus) host.pressStopAtPump(201);
  std::vector<double> estimates;
  host.onPump = [&] {
    if (gauge.blockEndEstimate())
      estimates.push_back(static_cast<double>(*gauge.blockEndEstimate()));
  };
  model::run::RunOptions runOptions;
  std::unique_ptr<model::stimulus::Stimulus> stimulus(makeStimulus ? makeStimulus(model) : nullptr);
  runOptions.stimulus = stimulus.get();
  runOptions.gauges.push_back(&gauge);
  const model::run::RunEnd end = model::run::btnSimulClick(model, host, runOptions);
  gauge.runEnded(model.state, end, "");
  EXPECT_EQ(gauge.end(), GaugeEnd::Ok) << gauge.errorMessage();
  return estimates;
}

TEST(PluginGauges, SampleBatchGivesTheEstimatesOfSampleAlone) {
  // The built-in load, and a profile whose held loads split steps into
  // stretches.
  for (const char* plugin : {PLUGIN_COULOMB_COUNTER, PLUGIN_BUILTIN_GAUGE})
    for (const bool inProcessToo : {false, true})
      for (model::stimulus::Stimulus* (*makeStimulus)(model::engine::Model&) :
           {static_cast<model::stimulus::Stimulus* (*)(model::engine::Model&)>(nullptr),
            chargingProfile}) {
        SCOPED_TRACE(std::string(plugin) + (inProcessToo ? ", in process" : "") +
                     (makeStimulus ? ", profile" : ""));
        const std::vector<double> batched =
            blockEstimates(plugin, inProcessToo, true, makeStimulus);
        const std::vector<double> alone = blockEstimates(plugin, inProcessToo, false, makeStimulus);
        EXPECT_GT(batched.size(), 10u);
        // Bit for bit: equal doubles, NaNs excluded by the host's checks.
        EXPECT_EQ(batched, alone);
      }
}

TEST(PluginGauges, TheBuiltInGaugeAsAPluginFollowsTheBuiltInGauge) {
  // Isolated and in process alike; the figures of both gauges come from the
  // same tracker, so equal estimates give equal figures.
  for (const bool inProcessToo : {false, true}) {
    PluginGauge builtIn(PLUGIN_BUILTIN_GAUGE, "", inProcessToo ? inProcess() : isolated());
    PluginGauge counter(PLUGIN_COULOMB_COUNTER, "", inProcessToo ? inProcess() : isolated());
    const Outcome run = runWith({&builtIn, &counter}, 40);
    EXPECT_EQ(builtIn.end(), GaugeEnd::Ok) << builtIn.errorMessage();
    EXPECT_EQ(counter.end(), GaugeEnd::Ok) << counter.errorMessage();
    EXPECT_EQ(model::accuracy::figureValues(builtIn.tracker().figures()), run.figures);
    // The plain counter sees the same samples and judges differently.
    EXPECT_NE(model::accuracy::figureValues(counter.tracker().figures()), run.figures);
    EXPECT_EQ(counter.tracker().figures().blocks, run.blocks);
  }
}

// The reader of the child's replies, fed valid replies cut anywhere,
// corrupted at random bytes, and truncated: it gives whole replies, or
// refuses with a ProtocolError, and never reads past what it was given
// (AddressSanitizer watches this test in CI).
TEST(ReplyReader, SurvivesCorruptedAndTruncatedBatches) {
  using namespace gauges::wire;
  Estimates e;
  e.processed = 6000;
  e.remainingCAs = 1234.5;
  std::string valid = loadedFrame({"mycounter", "1.0"}) + frame(Type::Created, {}) +
                      estimatesFrame(e) + refusedFrame({"no"});
  // In pieces of every size: the same four replies.
  for (std::size_t piece = 1; piece <= valid.size(); piece += 7) {
    ReplyReader reader;
    int replies = 0;
    for (std::size_t at = 0; at < valid.size(); at += piece) {
      reader.feed(std::string_view(valid).substr(at, piece));
      while (std::optional<Reply> r = reader.next()) {
        ++replies;
        if (const auto* estimates = std::get_if<Estimates>(&*r)) {
          EXPECT_EQ(estimates->processed, 6000u);
          EXPECT_EQ(estimates->remainingCAs, 1234.5);
        }
      }
    }
    EXPECT_EQ(replies, 4);
    EXPECT_EQ(reader.pending(), 0u);
  }
  std::mt19937 random(22);
  int refused = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    std::string bytes = valid;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int f = 0; f < flips; ++f)
      bytes[random() % bytes.size()] = static_cast<char>(random() & 0xff);
    if (random() % 2) bytes.resize(random() % bytes.size());
    ReplyReader reader;
    reader.feed(bytes);
    try {
      while (reader.next()) {
      }
    } catch (const ProtocolError&) {
      ++refused;
    }
  }
  // Most corruptions hit a length, a kind or a string's size.
  EXPECT_GT(refused, 0);
}

TEST(ReplyReader, RefusesAFrameLongerThanAnyBatch) {
  using namespace gauges::wire;
  std::string bytes(8, '\0');
  const std::uint32_t type = static_cast<std::uint32_t>(Type::Estimates);
  const std::uint32_t size = kMaxPayload + 1;
  std::memcpy(bytes.data(), &type, 4);
  std::memcpy(bytes.data() + 4, &size, 4);
  ReplyReader reader;
  reader.feed(bytes);
  EXPECT_THROW(reader.next(), ProtocolError);
}

}  // namespace

// The sub-samples' times taken from the whole-second table against the
// times formed in extended as the run forms them: the same bits for steps
// at every binary order of magnitude of the second (both ends of each), at
// second 0, and where the table does not serve (a step that is not one
// second, a start between seconds, negative or beyond 2^52).
TEST(StretchTimes, GivesTheBitsOfTheExtendedTimes) {
  std::mt19937_64 random(7);
  std::vector<long double> starts = {0, -0.0L, 0.5L, -1, 1e15L + 0.5L, 0x1p52L, 0x1p52L + 1,
                                     0x1p60L, 7.1e6L};
  for (int e = 0; e < 53; ++e) {
    const auto power = static_cast<long double>(std::uint64_t{1} << e);
    starts.push_back(power);
    starts.push_back(power - 1);
    starts.push_back(power + 1);
    starts.push_back(power + static_cast<long double>(random() >> (64 - std::max(e, 1))));
  }
  gauges::wire::StretchTimes times;
  for (const long double dt : {1.0L, 0.5L, 2.0L, 1 / 3.0L, 1.0L})
    for (const long double start : starts)
      for (std::uint16_t first = 1; first <= 10; ++first) {
        gauges::wire::Stretch s{};
        s.stepStart = start;
        s.dt = dt;
        s.firstIndex = 1000;
        s.firstSub = first;
        s.count = static_cast<std::uint16_t>(11 - first);
        double formed[10];
        ASSERT_EQ(times.form(s, formed), s.count);
        for (unsigned j = 0; j < s.count; ++j) {
          const double expected = gauges::wire::stretchTime(s, s.firstIndex + j);
          ASSERT_EQ(std::memcmp(&formed[j], &expected, sizeof expected), 0)
              << static_cast<double>(start) << " dt " << static_cast<double>(dt) << " sub "
              << first + j << ": " << formed[j] << " " << expected;
        }
      }
}

namespace {

// What a plugin is handed: every field of every sample, by sample_batch and
// by sample alone, for whole-second steps (whose times come from a table),
// other steps (formed in full), stretches within a step and enough samples
// to fill several batches.
std::vector<gaugelab_gauge_sample> handedOver;

const gaugelab_gauge_api recordingTable = {
    GAUGELAB_GAUGE_ABI,
    sizeof(gaugelab_gauge_api),
    "recorder",
    "1",
    [](const gaugelab_gauge_config*, char*, std::size_t) -> void* { return &handedOver; },
    [](void*, const gaugelab_gauge_sample* in, gaugelab_gauge_estimate* out) {
      handedOver.push_back(*in);
      out->remaining_CAs = 1;
      return 0;
    },
    [](void*) {},
    [](void*, const gaugelab_gauge_sample* in, std::size_t count, gaugelab_gauge_estimate* out) {
      handedOver.insert(handedOver.end(), in, in + count);
      out->remaining_CAs = 1;
      return 0;
    },
};

TEST(PluginInstance, HandsOverEveryFieldOfEverySample) {
  std::vector<gauges::wire::Stretch> stretches;
  std::uint64_t index = 0;
  const auto add = [&](long double start, long double dt, std::uint16_t first,
                       std::uint16_t count) {
    gauges::wire::Stretch s{};
    s.stepStart = start;
    s.dt = dt;
    s.firstIndex = index;
    s.firstSub = first;
    s.count = count;
    s.adcCode = static_cast<std::int32_t>(index % 7) - 3;
    s.currentCA = 0.25 + static_cast<double>(index);
    s.temperatureC = 20.5 - static_cast<double>(index);
    stretches.push_back(s);
    index += count;
  };
  for (int step = 0; step < 150; ++step) add(step, 1, 1, 10);
  add(150, 1, 1, 3);
  add(150, 1, 4, 5);
  add(150, 1, 9, 2);
  add(151, 0.5L, 1, 10);
  add(151.5L, 1, 1, 10);
  add(0x1p52L, 1, 1, 10);
  for (int step = 0; step < 30; ++step) add(7.1e6L + step, 1, 1, 10);
  for (const std::uint32_t batches : {1u, 0u}) {
    SCOPED_TRACE(batches ? "sample_batch" : "sample");
    handedOver.clear();
    gauges::wire::Config config;
    config.sampleBatches = batches;
    {
      gauges::PluginInstance instance(recordingTable, config);
      const gauges::wire::Estimates estimates = instance.run(stretches.data(), stretches.size());
      EXPECT_EQ(estimates.processed, index);
    }
    ASSERT_EQ(handedOver.size(), index);
    for (const gauges::wire::Stretch& s : stretches)
      for (std::uint64_t i = s.firstIndex; i < s.firstIndex + s.count; ++i) {
        const gaugelab_gauge_sample& in = handedOver[i];
        const double time = gauges::wire::stretchTime(s, i);
        const double period = gauges::wire::stretchPeriod(s);
        EXPECT_EQ(in.size, sizeof in);
        EXPECT_EQ(in.index, i);
        EXPECT_EQ(std::memcmp(&in.time_s, &time, sizeof time), 0) << i;
        EXPECT_EQ(std::memcmp(&in.dt_s, &period, sizeof period), 0) << i;
        EXPECT_EQ(in.adc_code, s.adcCode) << i;
        EXPECT_EQ(in.current_CA, s.currentCA) << i;
        EXPECT_EQ(in.temperature_C, s.temperatureC) << i;
      }
  }
}

}  // namespace
