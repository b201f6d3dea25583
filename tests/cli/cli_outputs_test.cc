// gaugelab-cli's outputs under hostile conditions: files named twice or
// naming standard output, a full disk behind standard output, a picture
// that cannot be written, Ctrl-C during a run that would never end. Each
// output is whole or untouched, and every failure shows in the exit status.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using testing_support::linesOf;
using testing_support::Outcome;
using testing_support::readFile;

bool isPng(const std::string& bytes) {
  return bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

class CliOutputsTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& content) const {
    return folder_.file(name, content);
  }

  // The names in the test's folder: a leftover temporary file shows here.
  std::vector<std::string> names() const { return folder_.names({"stdout", "stderr"}); }

  // Runs the tool with standard output into `outPath` (a file of the
  // folder unless given) and standard error into a file.
  Outcome cli(std::vector<std::string> args, fs::path outPath = {}) const {
    const bool ownOut = outPath.empty();
    if (ownOut) outPath = dir_ / "stdout";
    args.insert(args.begin(), GAUGELAB_CLI);
    const Outcome outcome =
        testing_support::runProgram(args, outPath, dir_ / "stderr", {}, ownOut);
    if (!outcome.started) ADD_FAILURE() << "cannot start " << GAUGELAB_CLI;
    return outcome;
  }

  testing_support::TempFolder folder_{"gaugelab-cli-outputs"};
  const fs::path dir_ = folder_.path();
};

// A trickle current of -0.1 CA charges the cell faster than the default
// load and its self-discharge empty it: the run never ends by itself.
const std::string kCharging = "inpsTrickleCurr=-100000";

TEST_F(CliOutputsTest, TraceAndGraphInOneFileAreRefused) {
  const fs::path same = file("same.out", "kept");
  const Outcome o = cli({"run", "--stop-after-blocks=1", "--trace=" + same.string(),
                         "--graph=" + (dir_ / "." / "same.out").string()});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("same file"), std::string::npos) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(readFile(same), "kept");
  EXPECT_EQ(names(), std::vector<std::string>{"same.out"});
}

TEST_F(CliOutputsTest, ReportAndAccuracyPictureInOneFileAreRefused) {
  const fs::path same = file("same.out", "kept");
  const Outcome o = cli({"run", "--stop-after-blocks=1", "--report=" + same.string(),
                         "--accuracy=" + same.string()});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("--accuracy and --report name the same file"), std::string::npos) << o.err;
  EXPECT_EQ(readFile(same), "kept");
}

TEST_F(CliOutputsTest, SparseTraceOnStandardOutputEndsWithTheLastPoint) {
  const Outcome o = cli({"run", "--stop-after-blocks=1", "--trace=-", "--trace-every=60"});
  EXPECT_EQ(o.status, 0);
  const std::vector<std::string> rows = linesOf(o.out);
  ASSERT_EQ(rows.size(), 12u) << o.out;
  EXPECT_EQ(rows[1].substr(0, 3), "10,");
  EXPECT_EQ(rows[2].substr(0, 3), "70,");
  EXPECT_EQ(rows.back().substr(0, 4), "600,");
}

TEST_F(CliOutputsTest, TraceOnStandardOutputKeepsTheListingApart) {
  const Outcome o = cli({"run", "--stop-after-blocks=1", "--trace=-"});
  EXPECT_EQ(o.status, 0);
  const std::vector<std::string> rows = linesOf(o.out);
  ASSERT_EQ(rows.size(), 61u) << o.out;
  EXPECT_EQ(rows[0],
            "time_s,temperature_C,current_CA,stored_CAs,gauge_CAs,gauge_soc_pct,error_pct,"
            "true_soc_pct");
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_EQ(std::count(rows[i].begin(), rows[i].end(), ','), 7) << rows[i];
  // The listing and the box, on standard error.
  const std::vector<std::string> listing = linesOf(o.err);
  ASSERT_EQ(listing.size(), 15u) << o.err;
  EXPECT_EQ(listing[0], "Full charge =            3600C");
  EXPECT_EQ(listing[14], "inpsOfs: 0.401157");
}

TEST_F(CliOutputsTest, OutputNamingStandardOutputIsRefused) {
  const fs::path out = dir_ / "stdout";
  for (const char* option : {"--trace=", "--graph="}) {
    SCOPED_TRACE(option);
    const Outcome o = cli({"run", "--stop-after-blocks=1", option + out.string()});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("standard output"), std::string::npos) << o.err;
  }
  // The null device keeps nothing, so nothing can mix there.
  EXPECT_EQ(cli({"run", "--stop-after-blocks=1", "--trace=/dev/null"}, "/dev/null").status, 0);
}

TEST_F(CliOutputsTest, FailedWriteToStandardOutputIsAnError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const fs::path points = file("points.csv", "45,25,80\n");
  const std::vector<std::vector<std::string>> commands = {
      {"run", "--stop-after-blocks=1"},
      {"fit", points.string(), "inpApproxFocus=1"},
      {"--help"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const Outcome o = cli(args, "/dev/full");
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.status, -1);
    EXPECT_NE(o.err.find("cannot write standard output"), std::string::npos) << o.err;
  }
}

// A graph span of 1e-4000 days squeezes the time axis so far that the
// first point's x is no number of pixels: the run ends with the error
// whether or not its picture is saved.
TEST_F(CliOutputsTest, SavingTheGraphDoesNotChangeHowARunEnds) {
  const std::vector<std::string> run = {"run", "inpsDays=1e-4000", "--stop-after-blocks=3"};
  const Outcome without = cli(run);
  std::vector<std::string> withGraph = run;
  withGraph.push_back("--graph=" + (dir_ / "g.png").string());
  const Outcome with = cli(withGraph);
  EXPECT_EQ(without.status, with.status);
  EXPECT_EQ(without.out, with.out);
  EXPECT_EQ(with.status, 1);
  EXPECT_NE(with.out.find("error: Invalid floating point operation"), std::string::npos)
      << with.out;
}

TEST_F(CliOutputsTest, FailedRunCommandLeavesEarlierOutputsUntouched) {
  const fs::path keep = file("keep.csv", "old trace\n");
  const Outcome o = cli({"run", "--stop-after-blocks=1", "--trace=" + keep.string(),
                         "--graph=" + (dir_ / "missing" / "g.png").string()});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(readFile(keep), "old trace\n");
  EXPECT_EQ(names(), std::vector<std::string>{"keep.csv"});
}

TEST_F(CliOutputsTest, OutputsReplaceOldFilesWhole) {
  const fs::path trace = file("t.csv", "old trace\n");
  const fs::path graph = file("g.png", "old picture");
  const Outcome o = cli(
      {"run", "--stop-after-blocks=1", "--trace=" + trace.string(), "--graph=" + graph.string()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(linesOf(readFile(trace)).size(), 61u);
  EXPECT_TRUE(isPng(readFile(graph)));
  EXPECT_EQ(names(), (std::vector<std::string>{"g.png", "t.csv"}));
}

TEST_F(CliOutputsTest, MaxDaysBoundsARunThatNeverEmptiesTheCell) {
  const Outcome o = cli({"run", kCharging, "--max-days=1"});
  EXPECT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = linesOf(o.out);
  ASSERT_EQ(lines.size(), 15u) << o.out;
  // 144 blocks of 600 s make a day.
  EXPECT_EQ(lines[7], "Elapsed time:            24hr");
  EXPECT_EQ(lines[14], "inpsOfs: 0.401157");
  for (const char* bad : {"--max-days=0", "--max-days=-1", "--max-days=x", "--max-days="})
    EXPECT_EQ(cli({"run", bad}).status, 2) << bad;
}

TEST_F(CliOutputsTest, CtrlCStopsTheRunPrintsTheListingAndWritesTheOutputs) {
  const fs::path graph = file("old.png", "old picture");
  // The trace on a pipe: once rows arrive the run is under way.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const fs::path err = dir_ / "stderr";
  // The bound on the days lies far beyond the Ctrl-C; a tool without it
  // refuses the command line at once instead of running without end.
  const std::vector<std::string> args = {GAUGELAB_CLI, "run", kCharging, "--max-days=100000",
                                         "--trace=-", "--graph=" + graph.string()};
  testing_support::Redirects redirects;
  redirects.outFd = pipeFds[1];
  redirects.closeFd = pipeFds[0];
  redirects.errPath = err;
  const pid_t pid = testing_support::startProgram(args, redirects);
  ASSERT_GE(pid, 0);
  close(pipeFds[1]);

  std::string trace;
  char buffer[4096];
  bool interrupted = false;
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    trace.append(buffer, static_cast<std::size_t>(n));
    // A few thousand rows: well inside the run.
    if (!interrupted && trace.size() > 100000) {
      kill(pid, SIGINT);
      interrupted = true;
    }
  }
  close(pipeFds[0]);
  const testing_support::Exit exit = testing_support::waitForExit(pid);
  ASSERT_TRUE(interrupted);
  ASSERT_EQ(exit.signal, 0) << "ended by signal " << exit.signal;
  EXPECT_EQ(exit.status, 130);
  const std::vector<std::string> listing = linesOf(readFile(err));
  ASSERT_EQ(listing.size(), 16u) << readFile(err);
  EXPECT_EQ(listing[14], "inpsOfs: 0.401157");
  EXPECT_NE(listing[15].find("interrupted"), std::string::npos) << listing[15];
  // The trace ends with whole rows, the last at the end of a block.
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), '\n');
  const std::vector<std::string> rows = linesOf(trace);
  const std::string lastTime = rows.back().substr(0, rows.back().find(','));
  EXPECT_EQ(std::stoll(lastTime) % 600, 0) << rows.back();
  EXPECT_TRUE(isPng(readFile(graph)));
  EXPECT_EQ(names(), std::vector<std::string>{"old.png"});
}

}  // namespace
