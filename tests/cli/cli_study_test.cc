// gaugelab-cli study through its real binary: each scenario must be what a
// lone `gaugelab-cli run` gives, whatever the number of jobs, the sharding
// or an interruption.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/study.h"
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

  study::Results results(const std::string& name) const {
    return study::readResults(readFile(path(name)), name);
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
        if (names[i] == s.name) text += study::csvField(s.text);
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

TEST_F(StudyTest, EachScenarioIsTheLoneRun) {
  writeFile(path("mixed.csv"), studyFile(kMixed));
  const Outcome study = cli({"study", "mixed.csv", "--out=results.csv", "--jobs=2"});
  ASSERT_EQ(study.status, 1) << study.err;  // some scenarios end with an error
  const study::Results r = results("results.csv");
  ASSERT_EQ(r.rows.size(), kMixed.size());
  const std::size_t end = r.column(study::kEndColumn);
  const std::size_t message = r.column(study::kMessageColumn);
  const std::size_t offset = r.column(study::kLearnedOffsetColumn);

  for (std::size_t i = 0; i < kMixed.size(); ++i) {
    SCOPED_TRACE("scenario " + std::to_string(i + 1));
    std::vector<std::string> args{"run"};
    for (const Setting& s : kMixed[i]) args.push_back(std::string(s.name) + "=" + s.text);
    const Outcome alone = cli(args);
    const std::vector<std::string> out = lines(alone.out);
    ASSERT_GE(out.size(), 15u) << alone.err;
    const std::vector<std::string>& row = r.rows.at(static_cast<std::int64_t>(i) + 1);

    const std::vector<std::string> numbers =
        study::listingNumbers(std::vector<std::string>(out.begin(), out.begin() + 14));
    for (std::size_t c = 0; c < numbers.size(); ++c)
      EXPECT_EQ(row[r.column(study::kListingColumns[c].name)], numbers[c])
          << study::kListingColumns[c].name;
    EXPECT_EQ("inpsOfs: " + row[offset], out[14]);
    if (alone.status == 1) {
      ASSERT_EQ(out.size(), 16u);
      EXPECT_EQ("error: " + row[message], out[15]);
      EXPECT_TRUE(row[end] == study::kEndError || row[end] == study::kEndInternalError);
      EXPECT_EQ(row[end] == study::kEndInternalError, row[message] == "internal error");
    } else {
      EXPECT_EQ(alone.status, 0);
      EXPECT_EQ(row[end], study::kEndEmpty);
      EXPECT_EQ(row[message], "");
    }
    for (const Setting& s : kMixed[i]) EXPECT_EQ(row[r.column(s.name)], s.text) << s.name;
  }
  // Ten of the thirteen run to the empty cell; three raise an error and one
  // shows "internal error", and none of them stops the others.
  int failed = 0;
  for (const auto& [n, row] : r.rows) failed += row[end] != study::kEndEmpty;
  EXPECT_EQ(failed, 4);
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
  const study::Results r = results("r.csv");
  const std::size_t end = r.column(study::kEndColumn);
  EXPECT_EQ(r.rows.at(1)[end], study::kEndEmpty);
  EXPECT_EQ(r.rows.at(2)[end], study::kEndError);
  EXPECT_EQ(r.rows.at(2)[r.column(study::kMessageColumn)],
            "check box inpsSchmitt takes 0 or 1, not '2'");
  EXPECT_EQ(r.rows.at(3)[end], study::kEndEmpty);
  // The default is written out where the cell was empty.
  EXPECT_EQ(r.rows.at(1)[r.column("inpsSchmitt")], "0");
}

TEST_F(StudyTest, VaryBuildsTheGridOnTopOfTheFile) {
  writeFile(path("s.csv"), "inpsTempDC\n0\n40\n");
  const Outcome o = cli({"study", "s.csv", "--vary", "inpsLoadDCbias=500,900",
                         "--vary=M_ADC=0,1,\"1\"", "--out=r.csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  const study::Results r = results("r.csv");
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

  const study::Results partial = results("r.csv");
  EXPECT_EQ(partial.missing(), (std::vector<std::int64_t>{2, 3, 4}));
  EXPECT_EQ(partial.rows.at(1)[partial.column(study::kEndColumn)], study::kEndEmpty);
  EXPECT_EQ(partial.rows.at(3)[partial.column(study::kEndColumn)], study::kEndMissing);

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
