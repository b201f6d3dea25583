// gaugelab-cli as a script sees it: its standard output, its standard
// error and its exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/numtext.h"
#include "core/run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;

  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "gaugelab-cli-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(const std::string& name, const std::string& content) const {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Runs the tool with the given arguments; its standard output and error
  // go to files (so neither is a terminal) and are read back.
  Outcome cli(const std::vector<std::string>& args) const {
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv{GAUGELAB_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    cargs.reserve(argv.size() + 1);
    for (std::string& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);

    Outcome outcome;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, GAUGELAB_CLI, &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << GAUGELAB_CLI;
      return outcome;
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    outcome.out = readFile(out);
    outcome.err = readFile(err);
    return outcome;
  }

  fs::path dir_;
};

// The run in this process, with the control window's defaults, for
// comparison with the tool's output.
class DefaultHost : public run::RunHost {
 public:
  std::string editText(std::string_view name) override {
    if (name == "inpsOfs" && !ofsText.empty()) return ofsText;
    for (const run::RunControl& c : run::kRunSettings)
      if (c.name == name) return std::string(c.text);
    ADD_FAILURE() << name;
    return {};
  }
  bool checked(std::string_view name) override {
    for (const run::RunControl& c : run::kRunSettings)
      if (c.name == name) return c.checked;
    ADD_FAILURE() << name;
    return false;
  }
  bool adcChecked() override { return true; }
  bool efficiencyChecked() override { return true; }
  std::string_view decimalSeparator() override { return "."; }
  void processMessages() override {}
  void graphInit() override {}
  void graphPoint() override {}
  void showStatus() override {}
  void showMessage(std::string_view) override { ADD_FAILURE() << "unexpected message"; }
  void setOfsText(const std::string& text) override { ofsText = text; }

  std::string ofsText;
};

const char* const kLabels[14] = {"Full charge =            ",
                                 "MODEL:",
                                 "Temperature =            ",
                                 "Current +=in/-=out       ",
                                 "trickle currents:        ",
                                 "Self-discharge:          ",
                                 "learn buffer             ",
                                 "Elapsed time:            ",
                                 "Discharged charge:       ",
                                 "Stored charge:           ",
                                 "---",
                                 "GAS GAUGE:",
                                 "Estimated charge in accu:",
                                 "Self-discharge::"};

void expectListingShape(const std::vector<std::string>& lines) {
  ASSERT_GE(lines.size(), 15u);
  for (int i = 0; i < 14; ++i)
    EXPECT_EQ(lines[i].rfind(kLabels[i], 0), 0u) << "line " << i + 1 << ": " << lines[i];
  EXPECT_EQ(lines[14].rfind("inpsOfs: ", 0), 0u) << lines[14];
}

TEST_F(CliTest, DefaultRunToTheEmptyCell) {
  const Outcome o = cli({"run"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  const std::vector<std::string> lines = o.lines();
  ASSERT_EQ(lines.size(), 15u) << o.out;
  expectListingShape(lines);
  EXPECT_EQ(lines[0], "Full charge =            3600C");
  EXPECT_NE(lines[14], "inpsOfs: 0.401157");

  // The same run in this process gives the same figures, bit for bit.
  engine::resetToStart();
  run::stopRequested = false;
  DefaultHost host;
  run::btnSimulClick(host);
  EXPECT_LE(engine::storedCharge(), 0);
  std::vector<std::string> expected = engine::statusLines(".");
  expected.push_back("inpsOfs: " + host.ofsText);
  EXPECT_EQ(lines, expected);
}

TEST_F(CliTest, StoppedRun) {
  const Outcome o = cli({"run", "--stop-after-blocks=2"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  const std::vector<std::string> lines = o.lines();
  ASSERT_EQ(lines.size(), 15u) << o.out;
  expectListingShape(lines);
  EXPECT_EQ(lines[7], "Elapsed time:            0.333333333333333hr");
  EXPECT_EQ(lines[14], "inpsOfs: 0.401157");
}

TEST_F(CliTest, OverridesReachTheRun) {
  const std::vector<std::string> base = cli({"run", "--stop-after-blocks=1"}).lines();
  // Without the converter the gauge counts the small default load.
  const Outcome noAdc = cli({"run", "--stop-after-blocks=1", "M_ADC=0", "inpsTempMag=0"});
  EXPECT_EQ(noAdc.status, 0);
  const std::vector<std::string> lines = noAdc.lines();
  ASSERT_EQ(lines.size(), 15u) << noAdc.out;
  ASSERT_EQ(base.size(), 15u);
  EXPECT_EQ(lines[2], "Temperature =            50C");
  EXPECT_NE(lines[12], base[12]);
  EXPECT_EQ(lines[4], base[4]);  // the trickle charge does not depend on either

  // A larger K slows the true cell's self-discharge.
  const std::vector<std::string> slow = cli({"run", "--stop-after-blocks=1", "inpKb=8500"}).lines();
  ASSERT_EQ(slow.size(), 15u);
  EXPECT_LT(numtext::textToNumber(slow[5].substr(25, slow[5].size() - 27)),
            numtext::textToNumber(base[5].substr(25, base[5].size() - 27)));
}

TEST_F(CliTest, TraceHasOneRowPerGraphPoint) {
  const fs::path trace = dir_ / "trace.csv";
  const Outcome o = cli({"run", "--stop-after-blocks=1", "--trace=" + trace.string()});
  EXPECT_EQ(o.status, 0);
  std::istringstream in(readFile(trace));
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 61u);
  EXPECT_EQ(rows[0], "time_s,temperature_C,current_CA,stored_CAs,gauge_CAs");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::vector<long double> values;
    std::istringstream fields(rows[i]);
    for (std::string field; std::getline(fields, field, ',');)
      values.push_back(numtext::textToNumber(field));
    ASSERT_EQ(values.size(), 5u) << rows[i];
    EXPECT_EQ(values[0], 10.0L * i);
    EXPECT_EQ(values[2], numtext::textToNumber("0.00011"));
    EXPECT_LT(values[3], 3600);
    // Within a block the gauge has not yet booked anything.
    EXPECT_EQ(values[4], 3600);
  }
}

TEST_F(CliTest, FitOfTheDialogsDefaultPoints) {
  const fs::path points = file("points.csv",
                               "# temperature,days,percent\n"
                               "45,25,80\n45,50,60\n45,100,30\n0,0,100\r\n"
                               "\n25,150,70\n25,100,78\n25,50,90\n");
  const Outcome o = cli({"fit", points.string()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "Approximation successfully done\n"
            "inpSelfDischarge: 0.423220635\n"
            "inpk: 0.06310565\n"
            "inpKb: 3400\n"
            "tested: 1753\n");

  const Outcome failed = cli({"fit", points.string(), "inpMaxApproxErr=-1"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out,
            "Approximation failed. Please decrease accuracy (increse max. error)\n"
            "tested: 531441\n");
}

struct BadInputCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  const char* lastOutLine;  // nullptr: nothing on standard output
  const char* errMentions;  // nullptr: nothing on standard error
};

class CliBadInputTest : public CliTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(CliBadInputTest, ReportsTheProblem) {
  const BadInputCase& c = GetParam();
  std::vector<std::string> args = c.args;
  for (std::string& a : args) {
    if (a == "@bad-cell") a = file("bad.csv", "45,25,80\n45,x5,60\n").string();
    if (a == "@too-many") {
      std::string lines;
      for (int i = 0; i < 21; ++i) lines += "0,0,100\n";
      a = file("many.csv", lines).string();
    }
    if (a == "@short-line") a = file("short.csv", "45,25\n").string();
  }
  const Outcome o = cli(args);
  EXPECT_EQ(o.status, c.status);
  if (c.lastOutLine) {
    const std::vector<std::string> lines = o.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.lastOutLine);
  } else {
    EXPECT_EQ(o.out, "");
  }
  if (c.errMentions) {
    EXPECT_NE(o.err.find(c.errMentions), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
  } else {
    EXPECT_EQ(o.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliBadInputTest,
    ::testing::Values(
        BadInputCase{"unknownName", {"run", "inpFoo=1"}, 2, nullptr, "inpFoo"},
        BadInputCase{"fitNameInRun", {"run", "inpApproxFocus=10"}, 2, nullptr, "inpApproxFocus"},
        BadInputCase{"checkBoxNotZeroOrOne", {"run", "M_ADC=yes"}, 2, nullptr, "M_ADC"},
        BadInputCase{"blockZero", {"run", "--stop-after-blocks=0"}, 2, nullptr, "stop-after"},
        BadInputCase{"unknownOption", {"run", "--fast"}, 2, nullptr, "--fast"},
        BadInputCase{"unknownCommand", {"plotx"}, 2, nullptr, "plotx"},
        BadInputCase{"noCommand", {}, 2, nullptr, "command"},
        BadInputCase{"missingPointsFile",
                     {"fit", "/nonexistent/points.csv"},
                     2,
                     nullptr,
                     "/nonexistent/points.csv"},
        BadInputCase{"tooManyPoints", {"fit", "@too-many"}, 2, nullptr, "more than 20"},
        BadInputCase{"shortLine", {"fit", "@short-line"}, 2, nullptr, "temperature,days,percent"},
        BadInputCase{"unwritableTrace",
                     {"run", "--trace=/nonexistent/t.csv"},
                     2,
                     nullptr,
                     "/nonexistent/t.csv"},
        BadInputCase{"notANumber",
                     {"run", "inpsTempMag=abc"},
                     1,
                     "error: 'abc' is not a valid floating point value",
                     nullptr},
        BadInputCase{"zeroPeriod",
                     {"run", "inpsLoadPeriod=0"},
                     1,
                     "error: Floating point division by zero",
                     nullptr},
        BadInputCase{"noLoadForTheGraphScale",
                     {"run", "inpsLoadDCbias=0"},
                     1,
                     "error: Floating point division by zero",
                     nullptr},
        BadInputCase{"negativeStepCharge",
                     {"run", "inpsLoadMag=1", "inpsLoadDCbias=0"},
                     1,
                     "error: internal error",
                     nullptr},
        BadInputCase{"badSelfDischargeBox",
                     {"run", "inpk=0,07"},
                     1,
                     "error: '0,07' is not a valid floating point value",
                     nullptr},
        BadInputCase{"badGridCell",
                     {"fit", "@bad-cell"},
                     1,
                     "error: 'x5' is not a valid floating point value",
                     nullptr},
        BadInputCase{"gridReadBeforeTheBoxes",
                     {"fit", "@bad-cell", "inpApproxFocus=abc"},
                     1,
                     "error: 'x5' is not a valid floating point value",
                     nullptr}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(CliTest, ErrorsKeepTheListingAndTheBox) {
  // The run ends in its first step: the listing is the one from before the
  // run, and the box keeps its text.
  const Outcome o = cli({"run", "inpsLoadMag=1", "inpsLoadDCbias=0", "inpsOfs=0.3"});
  EXPECT_EQ(o.status, 1);
  const std::vector<std::string> lines = o.lines();
  ASSERT_EQ(lines.size(), 16u) << o.out;
  expectListingShape(lines);
  EXPECT_EQ(lines[0], "Full charge =            0C");
  EXPECT_EQ(lines[14], "inpsOfs: 0.3");
}

TEST_F(CliTest, HelpAndVersion) {
  const Outcome help = cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage:\n  gaugelab-cli run [NAME=TEXT ...]", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const Outcome version = cli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("gaugelab-cli ", 0), 0u) << version.out;
  EXPECT_EQ(cli({"--version", "run"}).status, 2);
}

}  // namespace
