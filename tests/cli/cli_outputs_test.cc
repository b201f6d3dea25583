// gaugelab-cli's outputs under hostile conditions: files named twice or
// naming standard output, a full disk behind standard output, a picture
// that cannot be written, Ctrl-C during a run that would never end. Each
// output is whole or untouched, and every failure shows in the exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/formats/session.h"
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

// Every output goes through the one writer: a pipe is written where it is
// (its reader gets the whole output and the pipe stays), a symbolic link is
// followed (its target replaced, the link kept), a folder is refused. A
// writer of its own renamed a file over the pipe and the link.
TEST_F(CliOutputsTest, OutputsGoIntoPipesAndThroughLinksAndRefuseAFolder) {
  const fs::path points = file("points.csv", "45,25,80\n");
  const struct {
    const char* name;
    std::vector<std::string> args;  // the output's path follows the last
    bool json;                      // a JSON output, else a picture
  } cases[] = {
      {"fit", {"fit", points.string(), "--report="}, true},
      {"run", {"run", "--stop-after-blocks=1", "--report="}, true},
      {"plot", {"plot", "efficiency", "--out="}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto withOutput = [&c](const fs::path& path) {
      std::vector<std::string> args = c.args;
      args.back() += path.string();
      return args;
    };
    const auto wellFormed = [&c](const std::string& bytes) {
      return c.json ? nlohmann::json::accept(bytes) : isPng(bytes);
    };

    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader that does not wait for the writer; each output fits the pipe.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Outcome piped = cli(withOutput(fifo));
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    close(reader);
    EXPECT_NE(piped.status, 2) << piped.err;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(wellFormed(bytes)) << bytes.substr(0, 80);
    fs::remove(fifo);

    const fs::path target = file("target", "old");
    const fs::path link = dir_ / "link";
    fs::create_symlink(target, link);
    const Outcome linked = cli(withOutput(link));
    EXPECT_NE(linked.status, 2) << linked.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(wellFormed(readFile(target)));
    fs::remove(link);
    fs::remove(target);

    fs::create_directory(dir_ / "folder");
    const Outcome folder = cli(withOutput(dir_ / "folder"));
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find("folder': Is a directory"), std::string::npos) << folder.err;
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
    fs::remove(dir_ / "folder");
    EXPECT_EQ(names(), std::vector<std::string>{"points.csv"});
  }
}

// An output that is also an input would destroy what the command reads:
// each is refused before any work, whatever the spelling or link, and the
// input stays as it was.
TEST_F(CliOutputsTest, OutputOverAnInputIsRefused) {
  const std::string profileText = "time_s,current_CA\n0,1\n60,1\n";
  const fs::path profile = file("day.csv", profileText);
  const fs::path protocol = file("p.txt", "discharge at 1 C for 30 min\n");
  const fs::path points = file("points.csv", "45,25,80\n");
  const fs::path sessionPath = dir_ / "s.json";
  formats::session::write(sessionPath.string(), formats::session::defaults());
  fs::create_symlink(profile, dir_ / "link.csv");
  const std::string d = dir_.string() + "/";
  const std::vector<std::vector<std::string>> commands = {
      {"run", "--profile=" + d + "day.csv", "--trace=" + d + "day.csv"},
      {"run", "--profile=" + d + "day.csv", "--report=" + d + "./day.csv"},
      {"run", "--profile=" + d + "day.csv", "--graph=" + d + "link.csv"},
      {"run", "--protocol=" + d + "p.txt", "--report=" + d + "p.txt"},
      {"run", "--session=" + d + "s.json", "--report=" + d + "s.json"},
      {"plot", "efficiency", "--session=" + d + "s.json", "--out=" + d + "s.json"},
      {"fit", d + "points.csv", "--report=" + d + "points.csv"},
      {"fit", d + "points.csv", "--session=" + d + "s.json", "--report=" + d + "s.json"},
  };
  const std::string sessionText = readFile(sessionPath);
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args.back());
    const Outcome o = cli(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("name the same file"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
  }
  EXPECT_EQ(readFile(profile), profileText);
  EXPECT_EQ(readFile(protocol), "discharge at 1 C for 30 min\n");
  EXPECT_EQ(readFile(points), "45,25,80\n");
  EXPECT_EQ(readFile(sessionPath), sessionText);
  EXPECT_EQ(names(),
            (std::vector<std::string>{"day.csv", "link.csv", "p.txt", "points.csv", "s.json"}));
}

// A profile from a pipe (a shell's <(...)) is read once and kept: the run
// follows what its check read instead of finding the pipe empty.
TEST_F(CliOutputsTest, ProfileFromAPipeRunsWhatItsCheckRead) {
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no bash";
  const Outcome o = testing_support::runProgram(
      {"/bin/bash", "-c",
       "exec \"$0\" run --profile=<(printf 'time_s,current_CA\\n0,1\\n600,1\\n')", GAUGELAB_CLI},
      dir_ / "stdout", dir_ / "stderr");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("the run ended: the profile or protocol has ended"), std::string::npos)
      << o.out;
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

namespace {

// Starts the tool with standard error on a terminal and returns what the
// terminal showed once the tool has ended, and its shell status.
std::pair<std::string, int> onTerminal(const std::vector<std::string>& args) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {"", -1};
  testing_support::Redirects redirects;
  redirects.errOpen = ptsname(master);
  redirects.outPath = "/dev/null";
  std::vector<std::string> argv{GAUGELAB_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = testing_support::startProgram(argv, redirects);
  std::string shown;
  char buffer[512];
  // The terminal reads as ended (an error) once the tool has closed it.
  for (ssize_t n; pid >= 0 && (n = read(master, buffer, sizeof buffer)) > 0;)
    shown.append(buffer, static_cast<std::size_t>(n));
  const int status = testing_support::waitForExit(pid).shellStatus();
  close(master);
  return {shown, status};
}

}  // namespace

// A fit over a fine grid takes minutes: the tool shows how far it is.
TEST_F(CliOutputsTest, FitShowsItsProgressOnATerminal) {
  // A search that never passes goes through the whole grid.
  const fs::path points = file("points.csv", "45,25,80\n25,100,78\n");
  const auto [shown, status] = onTerminal({"fit", points.string(), "inpMaxApproxErr=0.0001"});
  EXPECT_EQ(status, 1);
  EXPECT_NE(shown.find("%  fit"), std::string::npos) << shown;
}

// SIGTERM (timeout, a batch system's time limit) stops a run as Ctrl-C
// does: the listing is printed and the outputs are written, with the shell's
// status for SIGTERM.
TEST_F(CliOutputsTest, SigtermStopsTheRunAndWritesTheOutputs) {
  const fs::path report = dir_ / "r.json";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const std::vector<std::string> args = {GAUGELAB_CLI, "run",
                                         kCharging,    "--max-days=100000",
                                         "--trace=-",  "--report=" + report.string()};
  testing_support::Redirects redirects;
  redirects.outFd = pipeFds[1];
  redirects.closeFd = pipeFds[0];
  redirects.errPath = dir_ / "stderr";
  const pid_t pid = testing_support::startProgram(args, redirects);
  ASSERT_GE(pid, 0);
  close(pipeFds[1]);
  // Trace rows arriving: the run is under way.
  std::size_t received = 0;
  char buffer[4096];
  bool sent = false;
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    received += static_cast<std::size_t>(n);
    if (!sent && received > 100000) {
      kill(pid, SIGTERM);
      sent = true;
    }
  }
  close(pipeFds[0]);
  const testing_support::Exit exit = testing_support::waitForExit(pid);
  ASSERT_TRUE(sent);
  EXPECT_EQ(exit.shellStatus(), 143);
  EXPECT_EQ(exit.signal, 0) << "ended by the signal, nothing written";
  const std::vector<std::string> listing = linesOf(readFile(dir_ / "stderr"));
  ASSERT_EQ(listing.size(), 16u) << readFile(dir_ / "stderr");
  EXPECT_EQ(listing[15], "interrupted: SIGTERM stopped the run after the block in progress");
  EXPECT_TRUE(nlohmann::json::accept(readFile(report)));
}
