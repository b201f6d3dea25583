// gaugelab-cli study through its real binary: each scenario must be what a
// lone `gaugelab-cli run` gives, whatever the number of jobs, the sharding
// or an interruption.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/formats/study.h"
#include "core/model/accuracy.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

using testing_support::Outcome;
using testing_support::readFile;

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class StudyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("gaugelab_study_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

 public:
  fs::path path(const std::string& name) const { return dir_ / name; }

  // Runs a program (found on PATH) in the test's folder; a signal that
  // ends it shows in the status as the shell shows it, 128 plus the signal.
  Outcome spawn(const std::string& program, const std::vector<std::string>& args) const {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome o = testing_support::runProgram(argv, dir_ / ".stdout", dir_ / ".stderr", dir_);
    if (o.signal != 0) o.status = 128 + o.signal;
    return o;
  }

  Outcome cli(const std::vector<std::string>& args) const { return spawn(GAUGELAB_CLI, args); }

 protected:
  formats::study::Results results(const std::string& name) const {
    return formats::study::readResults(readFile(path(name)), name);
  }

  fs::path dir_;
};

struct Setting {
  const char* name;
  const char* text;
};

// A dozen mixed scenarios: steady, sine and square loads, cold and warm, the
// converter and the efficiency correction off, other law parameters, and
// four that end with an error or "internal error". Heavy loads keep each run
// short.
const std::vector<std::vector<Setting>> kMixed = {
    {{"inpsLoadDCbias", "500"}},
    {{"inpsLoadDCbias", "1000"}, {"inpsTempDC", "-10"}},
    {{"inpsLoadMag", "300"}, {"inpsLoadDCbias", "400"}, {"inpsLoadPeriod", "600"}},
    {{"inpsSchmitt", "1"}, {"inpsLoadMag", "300"}, {"inpsLoadDCbias", "200"}},
    {{"M_ADC", "0"}, {"inpsLoadDCbias", "700"}},
    {{"M_Efficiency", "0"}, {"inpsLoadDCbias", "700"}, {"inpsTempDC", "0"}},
    {{"inpk", "0.05"}, {"inpKb", "3000"}, {"inpsLoadDCbias", "600"}},
    {{"inpsRsense", "0.5"}, {"inpsLoadDCbias", "2500"}},
    {{"chkRandomFreq", "0"}, {"inpsOfs", "0.3"}, {"inpsLoadDCbias", "800"}},
    {{"inpsLoadDCbias", "abc"}},
    {{"inpsLoadDCbias", "500"}, {"inpsLoadPeriod", "0"}},
    {{"inpsLoadDCbias", "-5"}},
    {{"inpSelfDischarge", "x"}, {"inpsLoadDCbias", "500"}},
};

// The scenarios as a study file: the union of their names as the header,
// an empty cell where a scenario keeps the default.
std::string studyFile(const std::vector<std::vector<Setting>>& scenarios) {
  std::vector<std::string> names;
  for (const auto& scenario : scenarios)
    for (const Setting& s : scenario)
      if (std::find(names.begin(), names.end(), s.name) == names.end()) names.push_back(s.name);
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? "," : "") + names[i];
  text += "\n";
  for (const auto& scenario : scenarios) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) text += ",";
      for (const Setting& s : scenario)
        if (names[i] == s.name) text += formats::study::csvField(s.text);
    }
    text += "\n";
  }
  return text;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Runs `gaugelab-cli run --report=alone.json` with the given arguments and
// checks that row n of the study's table (r, and its JSON) holds what the
// lone run gave: the listing's numbers, the learned offset, how it ended and
// its message, and the accuracy figures and warnings of its report. A run
// refused before it starts (a bad profile) is an error row with the
// refusal's text. Returns the report, or null for a refused run.
nlohmann::json expectLoneRun(const StudyTest& test, const formats::study::Results& r,
                             const nlohmann::json& json, std::int64_t n,
                             const std::vector<std::string>& runArgs) {
  SCOPED_TRACE("scenario " + std::to_string(n));
  std::vector<std::string> args{"run", "--report=alone.json"};
  args.insert(args.end(), runArgs.begin(), runArgs.end());
  fs::remove(test.path("alone.json"));
  const Outcome alone = test.cli(args);
  const std::vector<std::string>& row = r.rows.at(n);
  const auto cell = [&](std::string_view name) { return row[r.column(name)]; };
  if (alone.status == 2) {
    EXPECT_EQ(cell(formats::study::kEndColumn), formats::study::kEndError);
    EXPECT_FALSE(cell(formats::study::kMessageColumn).empty());
    EXPECT_NE(alone.err.find(cell(formats::study::kMessageColumn)), std::string::npos) << alone.err;
    for (const model::accuracy::FigureName& f : model::accuracy::kFigureNames)
      EXPECT_EQ(cell(f.name), "");
    // Nothing ran: no listing figures and no learned offset, not the zeros
    // of a start state.
    for (const auto& c : formats::study::kListingColumns) EXPECT_EQ(cell(c.name), "") << c.name;
    EXPECT_EQ(cell(formats::study::kLearnedOffsetColumn), "");
    return nullptr;
  }
  std::vector<std::string> out = lines(alone.out);
  // A profile's or protocol's run says first what it follows.
  if (!out.empty() && out[0].rfind("stimulus: ", 0) == 0) out.erase(out.begin());
  EXPECT_GE(out.size(), 15u) << alone.err;
  if (out.size() < 15) return nullptr;

  const std::vector<std::string> numbers =
      formats::study::listingNumbers(std::vector<std::string>(out.begin(), out.begin() + 14));
  for (std::size_t c = 0; c < numbers.size(); ++c)
    EXPECT_EQ(cell(formats::study::kListingColumns[c].name), numbers[c])
        << formats::study::kListingColumns[c].name;
  EXPECT_EQ("inpsOfs: " + cell(formats::study::kLearnedOffsetColumn), out[14]);
  const std::string end = cell(formats::study::kEndColumn);
  const std::string message = cell(formats::study::kMessageColumn);
  if (alone.status == 1) {
    EXPECT_EQ("error: " + message, out.back());
    EXPECT_TRUE(end == formats::study::kEndError || end == formats::study::kEndInternalError)
        << end;
    EXPECT_EQ(end == formats::study::kEndInternalError, message == "internal error");
  } else {
    EXPECT_EQ(alone.status, 0);
    const bool scheduleEnded = out.back() == "the run ended: the profile or protocol has ended";
    EXPECT_EQ(end, scheduleEnded ? formats::study::kEndScheduleEnded : formats::study::kEndEmpty);
    EXPECT_EQ(message, "");
  }

  // The accuracy figures: the report's numbers as JSON writes them, an
  // empty cell for its null; in the study's JSON the same values.
  const nlohmann::json report = nlohmann::json::parse(readFile(test.path("alone.json")));
  const nlohmann::json& jsonRow = json["rows"][static_cast<std::size_t>(n - 1)];
  for (const model::accuracy::FigureName& f : model::accuracy::kFigureNames) {
    const std::string name(f.name);
    const nlohmann::json& figure = report["accuracy"][name];
    EXPECT_EQ(cell(name), figure.is_null() ? "" : figure.dump()) << name;
    EXPECT_EQ(jsonRow[name], figure) << name;
  }
  std::string kinds;
  nlohmann::json kindList = nlohmann::json::array();
  for (const nlohmann::json& w : report["warnings"]) {
    if (!kinds.empty()) kinds += ';';
    kinds += w["kind"].get<std::string>();
    kindList.push_back(w["kind"]);
  }
  EXPECT_EQ(cell(formats::study::kWarningsColumn), kinds);
  EXPECT_EQ(jsonRow[std::string(formats::study::kWarningsColumn)], kindList);
  return report;
}

TEST_F(StudyTest, EachScenarioIsTheLoneRun) {
  writeFile(path("mixed.csv"), studyFile(kMixed));
  const Outcome study =
      cli({"study", "mixed.csv", "--out=results.csv", "--json=results.json", "--jobs=2"});
  ASSERT_EQ(study.status, 1) << study.err;  // some scenarios end with an error
  const formats::study::Results r = results("results.csv");
  ASSERT_EQ(r.rows.size(), kMixed.size());
  const nlohmann::json json = nlohmann::json::parse(readFile(path("results.json")));
  int withWarnings = 0, withoutFigures = 0, neverEmpty = 0;
  for (std::size_t i = 0; i < kMixed.size(); ++i) {
    const auto n = static_cast<std::int64_t>(i) + 1;
    std::vector<std::string> args;
    for (const Setting& s : kMixed[i]) args.push_back(std::string(s.name) + "=" + s.text);
    const nlohmann::json report = expectLoneRun(*this, r, json, n, args);
    // A lone run refuses a text that is no number before it starts (exit
    // 2, no report); the study's row says the same as an error.
    const bool refused = n == 10 || n == 13;
    ASSERT_EQ(report.is_null(), refused);
    if (refused) continue;
    for (const Setting& s : kMixed[i]) EXPECT_EQ(r.rows.at(n)[r.column(s.name)], s.text) << s.name;
    withWarnings += !report["warnings"].empty();
    withoutFigures += report["accuracy"]["max_abs_error_pct"].is_null();
    neverEmpty += report["accuracy"]["gauge_empty_time_s"].is_null();
  }
  // The comparison covers warnings and both kinds of null.
  EXPECT_GT(withWarnings, 0);
  EXPECT_GT(withoutFigures, 0);
  EXPECT_GT(neverEmpty, 0);
  // Ten of the thirteen run to the empty cell; three raise an error and one
  // shows "internal error", and none of them stops the others.
  const std::size_t end = r.column(formats::study::kEndColumn);
  int failed = 0;
  for (const auto& [n, row] : r.rows) failed += row[end] != formats::study::kEndEmpty;
  EXPECT_EQ(failed, 4);
}

// Profiles and protocols as columns: paths relative to the study file's
// folder or absolute, with their options; each scenario is the lone run
// given the same file, and a file that is missing or refused fails only its
// own row with the reader's message.
TEST_F(StudyTest, ProfileAndProtocolScenariosAreTheLoneRuns) {
  fs::create_directories(path("sub"));
  writeFile(path("sub/drive.csv"), "time_s,current_mCA\n0,500\n1800,800\n3600,300\n");
  writeFile(path("sub/amps.csv"), "time_s,current_mA\n0,1500\n1200,900\n");
  writeFile(path("sub/cycle.txt"), "discharge at 1 C for 30 min\ncharge at 0.5 C for 10 min\n");
  writeFile(path("sub/bad.csv"), "time_s,current_mCA\n0,5\n1,x\n2,0\n");
  const std::string absolute = path("sub/cycle.txt").string();
  struct Scenario {
    std::vector<Setting> cells;
    std::vector<std::string> run;  // the lone run's arguments
  };
  const std::vector<Scenario> scenarios = {
      {{{"profile", "drive.csv"}, {"inpsTempDC", "30"}},
       {"--profile=sub/drive.csv", "inpsTempDC=30"}},
      {{{"profile", "drive.csv"}, {"repeat", "1"}}, {"--profile=sub/drive.csv", "--repeat"}},
      {{{"profile", "drive.csv"}, {"charge-positive", "1"}},
       {"--profile=sub/drive.csv", "--charge-positive"}},
      {{{"profile", "amps.csv"}, {"capacity_Ah", "2"}},
       {"--profile=sub/amps.csv", "capacity_Ah=2"}},
      {{{"protocol", "cycle.txt"}, {"chargeEfficiencyPct", "90"}},
       {"--protocol=sub/cycle.txt", "chargeEfficiencyPct=90"}},
      {{{"protocol", absolute.c_str()}, {"M_ADC", "0"}}, {"--protocol=" + absolute, "M_ADC=0"}},
      {{{"inpsLoadDCbias", "500"}}, {"inpsLoadDCbias=500"}},
      {{{"profile", "missing.csv"}}, {"--profile=sub/missing.csv"}},
      {{{"profile", "bad.csv"}}, {"--profile=sub/bad.csv"}},
      {{{"protocol", "cycle.txt"}, {"chargeEfficiencyPct", "120"}},
       {"--protocol=sub/cycle.txt", "chargeEfficiencyPct=120"}},
      {{{"profile", "amps.csv"}}, {"--profile=sub/amps.csv"}},
  };
  std::vector<std::vector<Setting>> cells;
  for (const Scenario& s : scenarios) cells.push_back(s.cells);
  writeFile(path("sub/s.csv"), studyFile(cells));
  const Outcome o = cli({"study", "sub/s.csv", "--out=r.csv", "--json=r.json"});
  ASSERT_EQ(o.status, 1) << o.err;
  const formats::study::Results r = results("r.csv");
  ASSERT_EQ(r.rows.size(), scenarios.size());
  const nlohmann::json json = nlohmann::json::parse(readFile(path("r.json")));
  std::set<std::string> ends;
  for (std::size_t i = 0; i < scenarios.size(); ++i) {
    const auto n = static_cast<std::int64_t>(i) + 1;
    expectLoneRun(*this, r, json, n, scenarios[i].run);
    ends.insert(r.rows.at(n)[r.column(formats::study::kEndColumn)]);
    // The settings as written in the study, paths included.
    for (const Setting& s : scenarios[i].cells)
      EXPECT_EQ(r.rows.at(n)[r.column(s.name)], s.text) << s.name;
  }
  EXPECT_EQ(ends, (std::set<std::string>{"empty", "schedule_ended", "error"}));
  const auto message = [&r](std::int64_t n) {
    return r.rows.at(n)[r.column(formats::study::kMessageColumn)];
  };
  EXPECT_EQ(message(8).rfind("sub/missing.csv: ", 0), 0u) << message(8);
  EXPECT_EQ(message(9), "sub/bad.csv: line 3, column 2 (current_mCA): 'x' is not a number");
  EXPECT_EQ(message(10), "chargeEfficiencyPct lies from 0 to 100");
}

struct ColumnProblem {
  const char* name;
  const char* header;
  const char* row;
  const char* says;
};

class StudyColumnProblemTest : public StudyTest,
                               public ::testing::WithParamInterface<ColumnProblem> {};

// Options that need a profile or protocol, or exclude each other, fail
// their scenario as `run` refuses them, and the study's other rows run.
TEST_P(StudyColumnProblemTest, FailsOnlyItsRow) {
  writeFile(path("cycle.txt"), "discharge at 1 C for 30 min\n");
  // The scenario with the problem, then one of defaults but a load.
  const std::string header = GetParam().header;
  const std::string emptyCells(
      static_cast<std::size_t>(std::count(header.begin(), header.end(), ',')), ',');
  writeFile(path("s.csv"),
            header + ",inpsLoadDCbias\n" + GetParam().row + ",\n" + emptyCells + ",500\n");
  const Outcome o = cli({"study", "s.csv", "--out=r.csv"});
  EXPECT_EQ(o.status, 1) << o.err;
  const formats::study::Results r = results("r.csv");
  EXPECT_EQ(r.rows.at(1)[r.column(formats::study::kEndColumn)], formats::study::kEndError);
  EXPECT_EQ(r.rows.at(1)[r.column(formats::study::kMessageColumn)], GetParam().says);
  EXPECT_EQ(r.rows.at(2)[r.column(formats::study::kEndColumn)], formats::study::kEndEmpty);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, StudyColumnProblemTest,
    ::testing::Values(ColumnProblem{"Both", "profile,protocol", "cycle.txt,cycle.txt",
                                    "profile and protocol exclude each other"},
                      ColumnProblem{"RepeatAlone", "repeat", "1",
                                    "repeat needs a profile or a protocol"},
                      ColumnProblem{"ChargePositiveWithProtocol", "protocol,charge-positive",
                                    "cycle.txt,1", "charge-positive needs a profile"},
                      ColumnProblem{"CapacityAlone", "capacity_Ah", "2",
                                    "capacity_Ah needs a profile or a protocol"},
                      ColumnProblem{"EfficiencyAlone", "chargeEfficiencyPct", "90",
                                    "chargeEfficiencyPct needs a profile or a protocol"},
                      ColumnProblem{"FlagNotZeroOrOne", "protocol,repeat", "cycle.txt,yes",
                                    "repeat takes 0 or 1, not 'yes'"},
                      ColumnProblem{"CapacityNotANumber", "protocol,capacity_Ah", "cycle.txt,two",
                                    "capacity_Ah: 'two' is not a valid floating point value"}),
    [](const auto& info) { return std::string(info.param.name); });

// The files a study names belong to its contents: a resume after a profile
// has changed is another study.
TEST_F(StudyTest, ResumeRefusesAfterItsProfileChanged) {
  writeFile(path("drive.csv"), "time_s,current_mCA\n0,500\n600,500\n");
  writeFile(path("s.csv"), "profile,inpsTempDC\ndrive.csv,30\ndrive.csv,40\n");
  ASSERT_EQ(cli({"study", "s.csv", "--out=r.csv"}).status, 0);
  ASSERT_EQ(cli({"study", "s.csv", "--out=r.csv", "--resume"}).status, 0);
  writeFile(path("drive.csv"), "time_s,current_mCA\n0,500\n600,600\n");
  const Outcome o = cli({"study", "s.csv", "--out=r.csv", "--resume"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("another study"), std::string::npos) << o.err;
}

TEST_F(StudyTest, ResultsDoNotDependOnTheNumberOfJobs) {
  writeFile(path("mixed.csv"), studyFile(kMixed));
  for (const char* jobs : {"--jobs=1", "--jobs=3", "--jobs=13"}) {
    const Outcome o = cli({"study", "mixed.csv", std::string("--out=") + jobs + ".csv", jobs,
                           std::string("--json=") + jobs + ".json"});
    EXPECT_EQ(o.status, 1) << o.err;
  }
  EXPECT_EQ(readFile(path("--jobs=1.csv")), readFile(path("--jobs=3.csv")));
  EXPECT_EQ(readFile(path("--jobs=1.csv")), readFile(path("--jobs=13.csv")));
  EXPECT_EQ(readFile(path("--jobs=1.json")), readFile(path("--jobs=13.json")));
}

TEST_F(StudyTest, BadCheckBoxValueFailsOnlyItsRow) {
  writeFile(path("s.csv"), "inpsLoadDCbias,inpsSchmitt\n500,\n600,2\n700,1\n");
  const Outcome o = cli({"study", "s.csv", "--out=r.csv"});
  EXPECT_EQ(o.status, 1) << o.err;
  const formats::study::Results r = results("r.csv");
  const std::size_t end = r.column(formats::study::kEndColumn);
  EXPECT_EQ(r.rows.at(1)[end], formats::study::kEndEmpty);
  EXPECT_EQ(r.rows.at(2)[end], formats::study::kEndError);
  EXPECT_EQ(r.rows.at(2)[r.column(formats::study::kMessageColumn)],
            "check box inpsSchmitt takes 0 or 1, not '2'");
  EXPECT_EQ(r.rows.at(3)[end], formats::study::kEndEmpty);
  // The default is written out where the cell was empty.
  EXPECT_EQ(r.rows.at(1)[r.column("inpsSchmitt")], "0");
}

TEST_F(StudyTest, VaryBuildsTheGridOnTopOfTheFile) {
  writeFile(path("s.csv"), "inpsTempDC\n0\n40\n");
  const Outcome o = cli({"study", "s.csv", "--vary", "inpsLoadDCbias=500,900",
                         "--vary=M_ADC=0,1,\"1\"", "--out=r.csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  const formats::study::Results r = results("r.csv");
  ASSERT_EQ(r.scenarios, 12);
  // File rows outermost, then the first --vary, the last fastest.
  const auto cell = [&r](std::int64_t n, const char* name) { return r.rows.at(n)[r.column(name)]; };
  EXPECT_EQ(cell(1, "inpsTempDC") + cell(1, "inpsLoadDCbias") + cell(1, "M_ADC"), "05000");
  EXPECT_EQ(cell(2, "inpsTempDC") + cell(2, "inpsLoadDCbias") + cell(2, "M_ADC"), "05001");
  EXPECT_EQ(cell(4, "inpsTempDC") + cell(4, "inpsLoadDCbias") + cell(4, "M_ADC"), "09000");
  EXPECT_EQ(cell(12, "inpsTempDC") + cell(12, "inpsLoadDCbias") + cell(12, "M_ADC"), "409001");
  // A value given twice in the grid runs twice, to the same result.
  const std::size_t gauge = r.column("gauge_estimate_CAs");
  EXPECT_EQ(r.rows.at(2)[gauge], r.rows.at(3)[gauge]);
  EXPECT_NE(r.rows.at(1)[gauge], r.rows.at(2)[gauge]);
}

TEST_F(StudyTest, PlotIsAPictureOfTheChosenSize) {
  const Outcome o = cli({"study", "--vary", "inpsTempDC=30,40", "--vary", "inpsLoadDCbias=700,900",
                         "--out=r.csv", "--plot=p.png", "--size=320x200"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string png = readFile(path("p.png"));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  const auto be32 = [&png](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 320u);
  EXPECT_EQ(be32(20), 200u);
  const Outcome bad = cli({"study", "--vary", "inpsTempDC=0,30", "--out=r2.csv", "--plot=q.png",
                           "--plot-figure=nope"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("no column 'nope'"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(path("q.png")));
  EXPECT_FALSE(fs::exists(path("r2.csv")));  // refused before anything ran
}

TEST_F(StudyTest, ShardsUnderGnuParallelMergeToTheWholeStudy) {
  writeFile(path("mixed.csv"), studyFile(kMixed));
  ASSERT_EQ(cli({"study", "mixed.csv", "--out=whole.csv", "--json=whole.json"}).status, 1);
  const Outcome shards =
      spawn("parallel", {"--will-cite", GAUGELAB_CLI, "study", "mixed.csv", "--shard={}/3",
                         "--out=part{}.csv", "--jobs=1", ":::", "1", "2", "3"});
  // parallel's status is the number of shards that failed: each holds at
  // least one scenario that ends with an error.
  ASSERT_EQ(shards.status, 3) << shards.err;
  EXPECT_EQ(results("part2.csv").rows.size(), 4u);  // 2, 5, 8, 11
  const Outcome merged =
      cli({"study", "merge", "part3.csv", "part1.csv", "part2.csv", "--out=merged.csv",
           "--json=merged.json"});
  EXPECT_EQ(merged.status, 1) << merged.err;
  EXPECT_EQ(readFile(path("merged.csv")), readFile(path("whole.csv")));
  EXPECT_EQ(readFile(path("merged.json")), readFile(path("whole.json")));
}

struct MergeRefusal {
  const char* name;
  std::vector<std::string> parts;
  const char* says;
};

class StudyMergeTest : public StudyTest, public ::testing::WithParamInterface<MergeRefusal> {};

TEST_P(StudyMergeTest, RefusesAndWritesNothing) {
  writeFile(path("s.csv"), "inpsLoadDCbias\n500\n600\n700\n800\n");
  writeFile(path("other.csv"), "inpsLoadDCbias\n500\n600\n700\n900\n");
  for (const char* k : {"1", "2"}) {
    ASSERT_EQ(cli({"study", "s.csv", std::string("--shard=") + k + "/2",
                   std::string("--out=part") + k + ".csv"})
                  .status,
              0);
    ASSERT_EQ(cli({"study", "other.csv", std::string("--shard=") + k + "/2",
                   std::string("--out=other") + k + ".csv"})
                  .status,
              0);
  }
  std::vector<std::string> args{"study", "merge"};
  args.insert(args.end(), GetParam().parts.begin(), GetParam().parts.end());
  args.push_back("--out=merged.csv");
  const Outcome o = cli(args);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find(GetParam().says), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(path("merged.csv")));
}

INSTANTIATE_TEST_SUITE_P(
    Parts, StudyMergeTest,
    ::testing::Values(MergeRefusal{"Missing", {"part1.csv"}, "scenarios are in no part: 2, 4"},
                      MergeRefusal{"Duplicate",
                                   {"part1.csv", "part2.csv", "part1.csv"},
                                   "scenario 1 is in both part1.csv and part1.csv"},
                      MergeRefusal{"Foreign",
                                   {"part1.csv", "other2.csv"},
                                   "other2.csv: a part of another study"},
                      MergeRefusal{"NotATable", {"part1.csv", "s.csv"}, "s.csv: not a results"}),
    [](const auto& info) { return std::string(info.param.name); });

// Starts the study with its standard error on a terminal, presses Ctrl-C
// once the progress line shows the first scenario done, and returns the
// exit status and what the terminal showed.
Outcome interruptAfterFirst(const fs::path& folder, const std::vector<std::string>& args) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
  testing_support::Redirects redirects;
  redirects.errOpen = ptsname(master);
  redirects.workDir = folder;
  std::vector<std::string> argv{GAUGELAB_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = testing_support::startProgram(argv, redirects);
  if (pid < 0) return {};
  Outcome o;
  bool sent = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) continue;
    char buffer[512];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // the study has ended and closed the terminal
    o.err.append(buffer, static_cast<std::size_t>(n));
    if (!sent && o.err.find(" 1/") != std::string::npos) {
      kill(pid, SIGINT);
      sent = true;
    }
  }
  o.status = testing_support::waitForExit(pid).shellStatus();
  close(master);
  return o;
}

TEST_F(StudyTest, InterruptedStudyKeepsItsRowsAndResumes) {
  // One job: the first scenario is quick, the second runs the default
  // discharge, far longer than the moment it takes to press Ctrl-C.
  writeFile(path("s.csv"), "inpsLoadDCbias,inpsTempDC\n500,\n,\n700,\n800,\n");
  const Outcome stopped =
      interruptAfterFirst(dir_, {"study", "s.csv", "--out=r.csv", "--json=r.json", "--jobs=1"});
  ASSERT_EQ(stopped.status, 130) << stopped.err;
  EXPECT_NE(stopped.err.find("scenarios, "), std::string::npos) << "progress: " << stopped.err;
  EXPECT_NE(stopped.err.find("3 of 4 scenarios not run (2, 3, 4)"), std::string::npos)
      << stopped.err;

  const formats::study::Results partial = results("r.csv");
  EXPECT_EQ(partial.missing(), (std::vector<std::int64_t>{2, 3, 4}));
  EXPECT_EQ(partial.rows.at(1)[partial.column(formats::study::kEndColumn)],
            formats::study::kEndEmpty);
  EXPECT_EQ(partial.rows.at(3)[partial.column(formats::study::kEndColumn)],
            formats::study::kEndMissing);

  const Outcome resumed = cli({"study", "s.csv", "--out=r.csv", "--json=r.json", "--resume"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  const Outcome whole = cli({"study", "s.csv", "--out=whole.csv", "--json=whole.json"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(readFile(path("r.csv")), readFile(path("whole.csv")));
  EXPECT_EQ(readFile(path("r.json")), readFile(path("whole.json")));
}

TEST_F(StudyTest, ResumeRefusesAnotherStudysTable) {
  writeFile(path("a.csv"), "inpsLoadDCbias\n500\n");
  writeFile(path("b.csv"), "inpsLoadDCbias\n600\n");
  ASSERT_EQ(cli({"study", "a.csv", "--out=r.csv"}).status, 0);
  const std::string before = readFile(path("r.csv"));
  const Outcome o = cli({"study", "b.csv", "--out=r.csv", "--resume"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("another study"), std::string::npos) << o.err;
  EXPECT_EQ(readFile(path("r.csv")), before);
}

// A table written before the accuracy columns existed has no format on its
// first line and fewer columns; resume and merge refuse it, saying so,
// instead of mixing its rows with rows that have the figures.
TEST_F(StudyTest, ResumeAndMergeRefuseATableOfTheEarlierFormat) {
  writeFile(path("s.csv"), "inpsLoadDCbias\n500\n600\n");
  ASSERT_EQ(cli({"study", "s.csv", "--out=r.csv"}).status, 0);
  ASSERT_EQ(cli({"study", "s.csv", "--shard=1/2", "--out=part1.csv"}).status, 0);
  ASSERT_EQ(cli({"study", "s.csv", "--shard=2/2", "--out=part2.csv"}).status, 0);
  // The earlier format: the same first line without its format, the
  // columns up to the learned offset.
  const auto earlier = [this](const std::string& name) {
    std::vector<std::string> rows = lines(readFile(path(name)));
    const std::string tag = ", format 2";
    rows[0].erase(rows[0].find(tag), tag.size());
    const std::size_t keep =
        formats::study::splitCsvLine(rows[1], "h").size() - model::accuracy::kFigureCount - 1;
    std::string text = rows[0] + "\n";
    for (std::size_t i = 1; i < rows.size(); ++i) {
      std::vector<std::string> cells = formats::study::splitCsvLine(rows[i], "r");
      cells.resize(keep);
      for (std::size_t c = 0; c < cells.size(); ++c) {
        if (c) text += ',';
        text += formats::study::csvField(cells[c]);
      }
      text += "\n";
    }
    writeFile(path(name), text);
    return text;
  };
  const std::string old = earlier("r.csv");
  const Outcome resumed = cli({"study", "s.csv", "--out=r.csv", "--resume"});
  EXPECT_EQ(resumed.status, 2);
  EXPECT_NE(resumed.err.find("r.csv:1: results of format 1, from an earlier gaugelab-cli"),
            std::string::npos)
      << resumed.err;
  EXPECT_EQ(readFile(path("r.csv")), old);

  earlier("part2.csv");
  const Outcome merged = cli({"study", "merge", "part1.csv", "part2.csv", "--out=m.csv"});
  EXPECT_EQ(merged.status, 2);
  EXPECT_NE(merged.err.find("part2.csv:1: results of format 1"), std::string::npos) << merged.err;
  EXPECT_FALSE(fs::exists(path("m.csv")));
}

struct BadStudy {
  const char* name;
  const char* file;
  const char* says;
};

class StudyBadFileTest : public StudyTest, public ::testing::WithParamInterface<BadStudy> {};

TEST_P(StudyBadFileTest, NamesLineAndColumn) {
  writeFile(path("s.csv"), GetParam().file);
  const Outcome o = cli({"study", "s.csv", "--out=r.csv"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find(GetParam().says), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(path("r.csv")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, StudyBadFileTest,
    ::testing::Values(
        BadStudy{"UnknownName", "inpsLoadDCbias,inpsNope\n1,2\n", "s.csv:1:16: unknown setting"},
        BadStudy{"NameTwice", "# c\ninpsTempDC,inpsTempDC\n1,2\n", "s.csv:2:12: setting"},
        BadStudy{"FieldCount", "inpsTempDC\n1\n\n1,2\n", "s.csv:4: 2 fields where"},
        BadStudy{"OpenQuote", "inpsTempDC\n\"1\n", "s.csv:2:1: quote not closed"},
        BadStudy{"NoRows", "inpsTempDC\n", "no scenarios"},
        BadStudy{"Empty", "", "no header"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A study started in a process group of its own with --progress-lines on a
// pipe, for tests that act on it while it runs: each line tells how many
// scenarios have finished.
class RunningStudy {
 public:
  RunningStudy(const fs::path& folder, std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    args.insert(args.begin(), GAUGELAB_CLI);
    args.push_back("--progress-lines");
    testing_support::Redirects redirects;
    redirects.outFd = fds[1];
    redirects.closeFd = fds[0];
    redirects.errPath = folder / ".stderr";
    redirects.workDir = folder;
    redirects.ownGroup = true;
    pid_ = testing_support::startProgram(args, redirects);
    close(fds[1]);
    out_ = fds[0];
  }
  ~RunningStudy() {
    if (pid_ > 0 && !ended_) {
      kill(-pid_, SIGKILL);
      testing_support::waitForExit(pid_);
    }
    if (out_ >= 0) close(out_);
  }
  RunningStudy(const RunningStudy&) = delete;
  RunningStudy& operator=(const RunningStudy&) = delete;

  pid_t pid() const { return pid_; }

  // Reads progress lines until `line` arrives; false if the study ended first.
  bool waitForLine(const std::string& line) {
    std::string text;
    char c;
    while (read(out_, &c, 1) == 1) {
      if (c != '\n') {
        text += c;
        continue;
      }
      if (text == line) return true;
      text.clear();
    }
    return false;
  }

  // The shell's exit status.
  int wait() {
    ended_ = true;
    return testing_support::waitForExit(pid_).shellStatus();
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool ended_ = false;
};

// A trickle current of -0.1 CA charges the cell faster than the default
// load and its self-discharge empty it: a scenario that never ends.
constexpr const char* kNeverEnds = "-100000";

}  // namespace

// Every output that would replace an input or another output is refused
// before any scenario runs, and the file stays as it was.
TEST_F(StudyTest, OutputsOverInputsOrEachOtherAreRefused) {
  const std::string studyText = "inpsLoadDCbias\n5000\n";
  writeFile(path("s.csv"), studyText);
  writeFile(path("day.csv"), "time_s,current_CA\n0,1\n60,1\n");
  writeFile(path("p2.csv"), "part");
  const std::vector<std::vector<std::string>> commands = {
      {"study", "s.csv", "--out=s.csv"},
      {"study", "s.csv", "--out=r.csv", "--json=./s.csv"},
      {"study", "s.csv", "--out=r.csv", "--plot=s.csv"},
      {"study", "--vary", "profile=day.csv", "--out=day.csv"},
      {"study", "s.csv", "--out=r.csv", "--json=r.csv"},
      {"study", "merge", "s.csv", "p2.csv", "--out=m.csv", "--json=p2.csv"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args.back());
    const Outcome o = cli(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("name the same file"), std::string::npos) << o.err;
  }
  EXPECT_EQ(readFile(path("s.csv")), studyText);
  EXPECT_EQ(readFile(path("day.csv")), "time_s,current_CA\n0,1\n60,1\n");
  EXPECT_EQ(readFile(path("p2.csv")), "part");
  EXPECT_FALSE(fs::exists(path("r.csv")));
  EXPECT_FALSE(fs::exists(path("m.csv")));
}

// An output that cannot be written fails the study before its first
// scenario, not after all of them: the table that could be written is not.
TEST_F(StudyTest, OutputThatCannotBeWrittenFailsBeforeAnyScenario) {
  const Outcome o = cli({"study", "--vary", "inpsLoadDCbias=5000", "--out=r.csv",
                         "--json=" + path("no/such/r.json").string()});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("r.json': No such file or directory"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(path("r.csv")));
}

// --max-days bounds every scenario's simulated time, a max_days cell its
// own: a scenario that never empties the cell ends where run --max-days
// ends it.
TEST_F(StudyTest, MaxDaysBoundsEachScenario) {
  writeFile(path("s.csv"),
            std::string("inpsTrickleCurr,max_days\n") + kNeverEnds + ",0.5\n" + kNeverEnds + ",\n");
  const Outcome o = cli({"study", "s.csv", "--max-days=1", "--out=r.csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  const formats::study::Results r = results("r.csv");
  const std::size_t hours = r.column("elapsed_time_h");
  EXPECT_EQ(r.rows.at(1)[r.column(formats::study::kEndColumn)], "stopped");
  EXPECT_EQ(r.rows.at(1)[hours], "12");
  EXPECT_EQ(r.rows.at(2)[hours], "24");
  const Outcome alone = cli({"run", std::string("inpsTrickleCurr=") + kNeverEnds, "--max-days=1"});
  EXPECT_NE(alone.out.find("Elapsed time:            24hr"), std::string::npos) << alone.out;
  for (const char* bad : {"--max-days=0", "--max-days=x"})
    EXPECT_EQ(cli({"study", "s.csv", bad, "--out=r2.csv"}).status, 2) << bad;
}

// A batch system's cancel or time limit sends SIGTERM (or SIGHUP) to the
// whole group: the worker it ends did not fail, its scenario is missing,
// and --resume finishes the table as if nothing had happened.
TEST_F(StudyTest, SignalToTheGroupLeavesItsScenarioMissing) {
  writeFile(path("s.csv"), "inpsLoadDCbias,inpsTempDC\n500,\n,\n");
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    fs::remove(path("r.csv"));
    RunningStudy study(dir_, {"study", "s.csv", "--out=r.csv", "--jobs=1"});
    ASSERT_TRUE(study.waitForLine("1/2"));
    // The one worker now runs the second scenario, the default discharge.
    kill(-study.pid(), signal);
    EXPECT_EQ(study.wait(), 130);
    const formats::study::Results partial = results("r.csv");
    EXPECT_EQ(partial.rows.at(2)[partial.column(formats::study::kEndColumn)],
              formats::study::kEndMissing);
  }
  ASSERT_EQ(cli({"study", "s.csv", "--out=r.csv", "--resume"}).status, 0);
  ASSERT_EQ(cli({"study", "s.csv", "--out=whole.csv"}).status, 0);
  EXPECT_EQ(readFile(path("r.csv")), readFile(path("whole.csv")));
}

// --resume keeps the rows that ended with an error; with --retry-errors it
// runs them again (a worker killed by the system, say).
TEST_F(StudyTest, ResumeRetriesErrorRowsOnlyWhenAsked) {
  writeFile(path("s.csv"), "inpsLoadDCbias\n500\n700\n");
  ASSERT_EQ(cli({"study", "s.csv", "--out=whole.csv"}).status, 0);
  // The table as a study whose second worker was killed leaves it.
  std::vector<std::string> rows = lines(readFile(path("whole.csv")));
  std::vector<std::string> cells = formats::study::splitCsvLine(rows[3], "r");
  const formats::study::Results whole = results("whole.csv");
  for (std::size_t c = whole.column(formats::study::kEndColumn); c < cells.size(); ++c)
    cells[c].clear();
  cells[whole.column(formats::study::kEndColumn)] = formats::study::kEndError;
  cells[whole.column(formats::study::kMessageColumn)] = "the worker was ended by signal 9";
  rows[3].clear();
  for (std::size_t c = 0; c < cells.size(); ++c) rows[3] += (c ? "," : "") + cells[c];
  std::string killed;
  for (const std::string& row : rows) killed += row + "\n";
  writeFile(path("r.csv"), killed);

  EXPECT_EQ(cli({"study", "s.csv", "--out=r.csv", "--resume"}).status, 1);
  EXPECT_EQ(readFile(path("r.csv")), killed);
  EXPECT_EQ(cli({"study", "s.csv", "--out=r.csv", "--retry-errors"}).status, 2);
  EXPECT_EQ(cli({"study", "s.csv", "--out=r.csv", "--resume", "--retry-errors"}).status, 0);
  EXPECT_EQ(readFile(path("r.csv")), readFile(path("whole.csv")));
}

// A worker dies with its study, even one killed with SIGKILL, instead of
// running its never-ending scenario on as an orphan.
TEST_F(StudyTest, WorkersDieWithTheirStudy) {
  RunningStudy study(dir_, {"study", "--vary", std::string("inpsTrickleCurr=") + kNeverEnds,
                            "--out=r.csv", "--jobs=1"});
  ASSERT_TRUE(study.waitForLine("0/1"));
  // The worker: the study's one child, once it has spent CPU time on its
  // scenario (its task given, no longer waiting for one).
  const std::string children =
      "/proc/" + std::to_string(study.pid()) + "/task/" + std::to_string(study.pid()) + "/children";
  if (!fs::exists(children)) GTEST_SKIP() << "no " << children;
  pid_t worker = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no busy worker";
    std::istringstream(readFile(children)) >> worker;
    if (worker <= 0) continue;
    // utime, the 14th field of /proc/PID/stat, in clock ticks.
    const std::string stat = readFile("/proc/" + std::to_string(worker) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 14 && fields >> field; ++i) {
    }
    if (!field.empty() && std::stol(field) >= 5) break;
  }
  const int watch = static_cast<int>(syscall(SYS_pidfd_open, worker, 0));
  ASSERT_GE(watch, 0);
  kill(study.pid(), SIGKILL);
  study.wait();
  pollfd p{watch, POLLIN, 0};
  const int ended = poll(&p, 1, 30000);
  close(watch);
  if (ended != 1) kill(worker, SIGKILL);
  EXPECT_EQ(ended, 1) << "the worker outlived its study";
}

// --jobs asks for more workers than the cores and the descriptors allow:
// the study runs with fewer instead of failing with "Too many open files".
TEST_F(StudyTest, JobsAreBoundedByCoresAndDescriptors) {
  std::string values = "inpsLoadDCbias=5000";
  for (int i = 1; i < 40; ++i) {
    values += ',';
    values += std::to_string(5000 + i);
  }
  const Outcome o = spawn("/bin/sh", {"-c", "ulimit -n 30 && exec \"$0\" \"$@\"", GAUGELAB_CLI,
                                      "study", "--vary", values, "--jobs=100", "--out=r.csv"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(results("r.csv").missing().empty());
}

// A profile that is no regular file (a device that never ends, a pipe)
// fails its scenarios only, without being read by the study's hash.
TEST_F(StudyTest, ProfileThatIsNotARegularFileFailsItsScenarios) {
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  for (const char* vary : {"profile=/dev/zero,pipe", "protocol=/dev/zero,pipe"}) {
    SCOPED_TRACE(vary);
    // A study that hashes the whole file never starts: a bound on the wait.
    const Outcome o =
        spawn("timeout", {"120", GAUGELAB_CLI, "study", "--vary", vary, "--out=r.csv"});
    EXPECT_EQ(o.status, 1) << o.err;
    const formats::study::Results r = results("r.csv");
    ASSERT_EQ(r.rows.size(), 2u);
    for (const auto& [n, row] : r.rows) {
      EXPECT_EQ(row[r.column(formats::study::kEndColumn)], formats::study::kEndError);
      EXPECT_NE(row[r.column(formats::study::kMessageColumn)].find("must be a regular file"),
                std::string::npos)
          << row[r.column(formats::study::kMessageColumn)];
    }
  }
}

// A profile edited while the study runs would give rows of two versions
// under one hash: the study refuses to write them.
TEST_F(StudyTest, ProfileChangedDuringTheStudyIsRefused) {
  writeFile(path("drive.csv"), "time_s,current_mCA\n0,500\n600,500\n");
  writeFile(path("s.csv"),
            std::string("profile,inpsTrickleCurr\ndrive.csv,\n,") + kNeverEnds + "\n");
  RunningStudy study(dir_, {"study", "s.csv", "--out=r.csv", "--jobs=1"});
  ASSERT_TRUE(study.waitForLine("1/2"));
  writeFile(path("drive.csv"), "time_s,current_mCA\n0,900\n600,900\n");
  kill(study.pid(), SIGINT);
  EXPECT_EQ(study.wait(), 2);
  EXPECT_NE(readFile(path(".stderr")).find("'drive.csv' changed while the study ran"),
            std::string::npos)
      << readFile(path(".stderr"));
  EXPECT_FALSE(fs::exists(path("r.csv")));
}

// A table beyond the size a study file may have is still a table: --resume
// and merge read it as it streams in.
TEST_F(StudyTest, LargeTablesAreResumedAndMerged) {
  writeFile(path("s.csv"), "inpsLoadDCbias\n5000\n6000\n");
  ASSERT_EQ(cli({"study", "s.csv", "--out=whole.csv"}).status, 0);
  ASSERT_EQ(cli({"study", "s.csv", "--shard=1/2", "--out=part1.csv"}).status, 0);
  ASSERT_EQ(cli({"study", "s.csv", "--shard=2/2", "--out=part2.csv"}).status, 0);
  // Comment lines after the first make a part larger than the study
  // reader's bound without changing its rows.
  const std::string padding = "# " + std::string(1000, 'x') + "\n";
  std::vector<std::string> rows = lines(readFile(path("part1.csv")));
  std::ofstream big(path("big1.csv"), std::ios::binary);
  big << rows[0] << "\n";
  for (std::size_t written = 0; written <= formats::study::kMaxFileBytes; written += padding.size())
    big << padding;
  for (std::size_t i = 1; i < rows.size(); ++i) big << rows[i] << "\n";
  big.close();
  const Outcome merged = cli({"study", "merge", "big1.csv", "part2.csv", "--out=merged.csv"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(readFile(path("merged.csv")), readFile(path("whole.csv")));
  fs::rename(path("big1.csv"), path("resumed.csv"));
  const Outcome resumed = cli({"study", "s.csv", "--shard=1/2", "--out=resumed.csv", "--resume"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(readFile(path("resumed.csv")), readFile(path("part1.csv")));
}
