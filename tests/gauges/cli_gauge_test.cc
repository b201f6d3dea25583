// gaugelab-cli run --gauge=PLUGIN.so through the real binary: the listing
// stays the built-in gauge's, the report gains a "gauges" entry per plugin
// judged by the built-in gauge's figures, the trace a pair of columns per
// plugin, and a plugin's crash is told without changing anything else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/formats/session.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::Outcome;
using testing_support::readFile;
using testing_support::TempFolder;

// Runs `gaugelab-cli run` without setting a working directory, so the tests pass full names made
// with path() for the files they want in the folder.
class CliGauges : public testing::Test {
 protected:
  Outcome run(std::vector<std::string> args) {
    // Puts the binary and the subcommand in front; the order of the caller's options is kept,
    // which matters as --gauge-param belongs to the --gauge before it.
    args.insert(args.begin(), {GAUGELAB_CLI, "run"});
    return testing_support::runProgram(args, folder.path() / "out.txt", folder.path() / "err.txt");
  }
  Json report(const std::string& name) { return Json::parse(readFile(folder.path() / name)); }
  std::string path(const std::string& name) const { return (folder.path() / name).string(); }

  TempFolder folder{"cli-gauges"};
};

TEST_F(CliGauges, TwoPluginsRideTheRunAndTheListingStaysTheBuiltInGauges) {
  // The same run without plugins is the baseline: its listing and its figures must come back
  // unchanged when plugins are added.
  const Outcome alone = run({"--max-days=5", "--report=" + path("alone.json")});
  // The parameter follows the counter and applies to it alone, so the built-in plugin still starts
  // like the built-in gauge and can be compared with it.
  const Outcome both = run({"--max-days=5", "--report=" + path("both.json"),
                            "--trace=" + path("trace.csv"), "--gauge=" PLUGIN_BUILTIN_GAUGE,
                            "--gauge=" PLUGIN_COULOMB_COUNTER, "--gauge-param=start_pct=90"});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, alone.out);
  EXPECT_EQ(both.err, "");
  const Json a = report("alone.json");
  const Json b = report("both.json");
  // Without plugins the key is absent, not an empty list.
  EXPECT_FALSE(a.contains("gauges"));
  EXPECT_EQ(b["accuracy"], a["accuracy"]);
  ASSERT_EQ(b["gauges"].size(), 2u);
  const Json& builtIn = b["gauges"][0];
  const Json& counter = b["gauges"][1];
  EXPECT_EQ(builtIn["name"], "builtin-gauge");
  EXPECT_EQ(builtIn["version"], "1.0.0");
  EXPECT_EQ(builtIn["path"], PLUGIN_BUILTIN_GAUGE);
  // A SHA-256 has 256 bits, written as 64 hexadecimal digits of 4 bits each.
  EXPECT_EQ(builtIn["sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(builtIn["end"], "ok");
  EXPECT_TRUE(builtIn["error_message"].is_null());
  // The same keys as the built-in gauge's figures, and the same figures.
  Json expected = a["accuracy"];
  // This key is set to null in the expected figures so that the two objects can be compared whole,
  // which also catches a key that is missing or extra.
  expected["learned_offset"] = nullptr;  // only the built-in gauge learns one
  EXPECT_EQ(builtIn["accuracy"], expected);
  EXPECT_EQ(counter["name"], "coulomb-counter");
  EXPECT_EQ(counter["end"], "ok");
  EXPECT_TRUE(counter.contains("warnings"));
  // Started at 90 %, the plain counter is about 10 points low at first.
  EXPECT_LT(counter["accuracy"]["max_error_pct"].get<double>(), -9.0);

  const std::string trace = readFile(path("trace.csv"));
  const std::string header = trace.substr(0, trace.find('\n'));
  EXPECT_EQ(header,
            "time_s,temperature_C,current_CA,stored_CAs,gauge_CAs,gauge_soc_pct,error_pct,"
            "true_soc_pct,builtin_gauge_gauge_soc_pct,builtin_gauge_error_pct,"
            "coulomb_counter_gauge_soc_pct,coulomb_counter_error_pct");
  // At the last row the built-in plugin's columns repeat the built-in gauge's.
  const std::string last = trace.substr(trace.rfind('\n', trace.size() - 2) + 1);
  // The last row was found by searching back from before the file's final newline. Splitting at
  // commas and newlines makes that newline close the twelfth field.
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (std::size_t comma; (comma = last.find_first_of(",\n", at)) != std::string::npos;
       at = comma + 1)
    fields.push_back(last.substr(at, comma - at));
  ASSERT_EQ(fields.size(), 12u);
  // Counted from 0, columns 5 and 6 are the built-in gauge's charge and error, and 8 and 9 are the
  // same pair for the first plugin. Column 7 between them is the true charge.
  EXPECT_EQ(fields[8], fields[5]);
  EXPECT_EQ(fields[9], fields[6]);
}

// The same command with and without a plugin that crashes on request: listing, figures and status
// have to agree, and the crash shows up on standard error and in the plugin's own entry.
TEST_F(CliGauges, ACrashingPluginIsToldAndChangesNothingElse) {
  const Outcome alone = run({"--max-days=2", "--report=" + path("alone.json")});
  const Outcome crashing = run({"--max-days=2", "--report=" + path("crash.json"),
                                "--gauge=" PLUGIN_MISBEHAVING_GAUGE, "--gauge-param=crash=1000"});
  // A crash does not fail the run by itself; only a requirement turns it into status 3, as the
  // gate test below shows.
  EXPECT_EQ(crashing.status, 0);
  EXPECT_EQ(crashing.out, alone.out);
  EXPECT_EQ(crashing.err, "gauge 'misbehaving' crashed at sample 1000 (100.1 s): SIGSEGV\n");
  const Json r = report("crash.json");
  const Json a = report("alone.json");
  EXPECT_EQ(r["accuracy"], a["accuracy"]);
  EXPECT_EQ(r["listing"], a["listing"]);
  EXPECT_EQ(r["gauges"][0]["end"], "crashed");
  // The report has the message of standard error without its newline.
  EXPECT_EQ(r["gauges"][0]["error_message"],
            "gauge 'misbehaving' crashed at sample 1000 (100.1 s): SIGSEGV");
  EXPECT_EQ(r["gauges"][0]["blocks"], 0);
}

TEST_F(CliGauges, TheContractHoldsForAProfileAndAProtocol) {
  // The compiler joins the adjacent literals, so each stimulus is one complete option.
  for (const std::string stimulus :
       {"--profile=" EXAMPLES_DIR "/phone-day.csv", "--protocol=" EXAMPLES_DIR "/cycles.txt"}) {
    SCOPED_TRACE(stimulus);
    const Outcome o = run({stimulus, "--max-days=3", "--report=" + path("contract.json"),
                           "--gauge=" PLUGIN_CONTRACT_GAUGE});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const Json r = report("contract.json");
    EXPECT_EQ(r["gauges"][0]["end"], "ok") << r["gauges"][0]["error_message"];
    // Guards against an empty success: "ok" would say little if the plugin had not been given any
    // blocks.
    EXPECT_GT(r["gauges"][0]["blocks"].get<int>(), 0);
    // In the tool's own process the plugin sees the same samples.
    const Outcome inProcess = run({stimulus, "--max-days=3", "--report=" + path("in.json"),
                                   "--gauge=" PLUGIN_CONTRACT_GAUGE, "--gauge-in-process"});
    // The isolated and the in-process run write separate reports, because both are needed for the
    // comparison of figures below.
    ASSERT_EQ(inProcess.status, 0) << inProcess.err;
    EXPECT_EQ(inProcess.out, o.out);
    const Json in = report("in.json");
    EXPECT_EQ(in["gauges"][0]["end"], "ok") << in["gauges"][0]["error_message"];
    EXPECT_EQ(in["gauges"][0]["accuracy"], r["gauges"][0]["accuracy"]);
  }
}

// A second, healthy plugin rides along to show that ending the first one does not take its
// neighbour down.
TEST_F(CliGauges, AHangingPluginIsEndedAfterTheTimeoutAndChangesNothingElse) {
  const Outcome alone = run({"--max-days=1", "--report=" + path("alone.json")});
  struct Case {
    std::vector<std::string> args;
    std::string limit;
  };
  // The default limit, and one below a second, which the message keeps.
  const Case cases[] = {{{}, "10"}, {{"--gauge-timeout=0.4"}, "0.4"}};
  // The case without an extra option waits for the default limit, so this test takes at least ten
  // seconds of real time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // hang=1000 stands right after the misbehaving plugin and so goes to that one; the counter
    // behind it has no parameters.
    std::vector<std::string> args{"--max-days=1", "--report=" + path("hang.json"),
                                  "--gauge=" PLUGIN_MISBEHAVING_GAUGE, "--gauge-param=hang=1000",
                                  "--gauge=" PLUGIN_COULOMB_COUNTER};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, alone.out);
    const std::string message =
        "gauge 'misbehaving' timed out at sample 1000 (100.1 s): no progress in " + c.limit + " s";
    // The whole of standard error is this one line, so the healthy plugin adds nothing to it.
    EXPECT_EQ(o.err, message + "\n");
    const Json r = report("hang.json");
    EXPECT_EQ(r["accuracy"], report("alone.json")["accuracy"]);
    EXPECT_EQ(r["gauges"][0]["end"], "timed_out");
    EXPECT_EQ(r["gauges"][0]["error_message"], message);
    EXPECT_EQ(r["gauges"][1]["end"], "ok");
  }
}

TEST_F(CliGauges, MalformedGaugeOptionsAreRefusedBeforeTheRun) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Plain text is enough here, since the clash of names has to be found before the file is loaded
  // as a plugin. The test does not create the a.so of the other cases.
  const std::string plugin = folder.file("plugin.so", "not a plugin").string();
  const Case cases[] = {
      {{"--gauge=" + plugin, "--report=" + plugin}, "--report and --gauge name the same file"},
      {{"--gauge-param=x=1"}, "--gauge-param needs a --gauge before it"},
      {{"--gauge="}, "--gauge needs a plugin file"},
      {{"--gauge-in-process"}, "--gauge-in-process needs --gauge=PLUGIN.so"},
      {{"--gauge=a.so", "--gauge-timeout=0"},
       "--gauge-timeout takes a number of seconds above 0, not '0'"},
      {{"--gauge=a.so", "--gauge-timeout=soon"},
       "--gauge-timeout takes a number of seconds, not 'soon'"},
      {{"--gauge=a.so", "--gauge-in-process", "--gauge-timeout=5"},
       "--gauge-timeout needs the plugin in its own process, not --gauge-in-process"},
      {{"--require=accuracy<=2"}, "--require names no figure of the report: 'accuracy'"},
      {{"--require=max_abs_error_pct"},
       "--require takes FIGURE<=VALUE (or <, >=, >), not 'max_abs_error_pct'"},
      {{"--require=rms_error_pct<=two"}, "--require compares with a number, not 'two'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, 2);
    // Looks for a part of the message, so the text around it can change without breaking the test.
    EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
  }
  // An output never replaces the plugin.
  EXPECT_EQ(readFile(plugin), "not a plugin");
}

// Checks who is judged, what is printed and the status: 0 when the requirements hold, 3 when one
// fails.
TEST_F(CliGauges, RequirementsGateTheExitStatusAfterEveryOutputIsWritten) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The expected texts are beginnings. Where the figure depends on the model the text stops before
  // the number and has no newline; where there is no number it is given in full.
  const Case cases[] = {
      // Without a plugin, the built-in gauge is judged.
      {{"--require=max_abs_error_pct<=100", "--require=rms_error_pct>=0"}, 0, ""},
      {{"--require=max_abs_error_pct<0"},
       3,
       "requirement failed: the built-in gauge: max_abs_error_pct is "},
      {{"--require=gauge_empty_time_s<=1"},
       3,
       "requirement failed: the built-in gauge: gauge_empty_time_s is none, not <= 1\n"},
      // With plugins, every plugin is judged and the built-in gauge is not.
      {{"--gauge=" PLUGIN_BUILTIN_GAUGE, "--gauge=" PLUGIN_COULOMB_COUNTER,
        "--gauge-param=start_pct=90", "--require=max_abs_error_pct<=5"},
       3,
       "requirement failed: gauge 'coulomb-counter': max_abs_error_pct is "},
      {{"--gauge=" PLUGIN_MISBEHAVING_GAUGE, "--gauge-param=exit=5",
        "--require=max_abs_error_pct<=100"},
       3,
       "gauge 'misbehaving' crashed at sample 5 (0.6 s): exited with status 3\n"
       "requirement failed: gauge 'misbehaving' ended crashed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    // The report of the last case would otherwise satisfy the check that this run wrote one.
    fs::remove(path("gate.json"));
    std::vector<std::string> args = c.args;
    // Added in front, so each --gauge-param stays behind its --gauge.
    args.insert(args.begin(), {"--max-days=2", "--report=" + path("gate.json")});
    const Outcome o = run(args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.err.substr(0, c.err.size()), c.err);
    // One line for each failure, none more.
    if (!c.err.empty()) {
      // A text cut off before its number still stands for one line, hence the extra 1: no newline
      // plus 1 gives one line. The crash case has two newlines and ends in one, so it gives 2 + 0.
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'),
                std::count(c.err.begin(), c.err.end(), '\n') + (c.err.back() == '\n' ? 0 : 1));
    }
    // The report is written whether the gate passes or not.
    EXPECT_TRUE(fs::exists(path("gate.json")));
  }
}

// A session is a file anyone can hand over; the plugins it names are code.
// They ride a run only when trusted, and only as the files they were when
// the session was saved.
class CliSessionGauges : public CliGauges {
 protected:
  // A session of the defaults whose plugin is a copy of the coulomb
  // counter, started at 90 % (so that its figures show the parameters
  // arrived).
  void SetUp() override {
    // A copy in the test's folder, so that a test can change or delete the plugin without harming
    // the built one.
    plugin = folder.file("counter.so", readFile(PLUGIN_COULOMB_COUNTER)).string();
    formats::session::Session s = formats::session::defaults();
    // Records the path, the file's SHA-256 and the parameters. The hash is taken from the copy
    // just written, so any later change to that file no longer fits the session.
    s.gauges = {{plugin, *formats::session::pluginSha256(plugin), "start_pct=90"}};
    formats::session::write(path("work.json"), s);
  }
  // The session's options go first and the caller's follow. The report has the same name each
  // time, r.json, so a test that expects none must check before a later run creates it.
  Outcome runSession(std::vector<std::string> more) {
    more.insert(more.begin(),
                {"--max-days=2", "--session=" + path("work.json"), "--report=" + path("r.json")});
    return run(more);
  }
  std::string plugin;
};

// Uses one session twice, first without the trust option and then with it, so the option is the
// only difference between refusal and loading.
TEST_F(CliSessionGauges, PluginsLoadOnlyWhenTrusted) {
  const Outcome refused = runSession({});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("names gauge plugins, which are code: " + plugin), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--trust-session-gauges"), std::string::npos);
  // The refusal precedes the run: there is no report, and the built-in gauge was not simulated
  // alone instead.
  EXPECT_FALSE(fs::exists(path("r.json")));

  const Outcome trusted = runSession({"--trust-session-gauges"});
  ASSERT_EQ(trusted.status, 0) << trusted.err;
  const Json r = report("r.json");
  ASSERT_EQ(r["gauges"].size(), 1u);
  EXPECT_EQ(r["gauges"][0]["name"], "coulomb-counter");
  EXPECT_EQ(r["gauges"][0]["path"], plugin);
  EXPECT_EQ(r["gauges"][0]["end"], "ok");
  // An error below -9 points needs the start at 90 %, so the session's parameters reached the
  // plugin.
  EXPECT_LT(r["gauges"][0]["accuracy"]["max_error_pct"].get<double>(), -9.0);
}

// Trust does not replace the check of the file: each change is tried with and without the option
// and gives the same error.
TEST_F(CliSessionGauges, AChangedOrMissingPluginIsRefusedEvenWhenTrusted) {
  const std::string original = readFile(plugin);
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string error;
  };
  // One added byte is enough to change the hash. The deleted file gets its own message, because
  // there is nothing left to hash.
  const Case cases[] = {
      {"changed", [&] { folder.file("counter.so", original + "x"); },
       plugin + " is not the file the session was saved with: its SHA-256 is now "},
      {"missing", [&] { fs::remove(plugin); }, "the gauge plugin " + plugin + " cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    for (const bool trust : {false, true}) {
      const Outcome o = runSession(trust ? std::vector<std::string>{"--trust-session-gauges"}
                                         : std::vector<std::string>{});
      EXPECT_EQ(o.status, 2);
      EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
    }
    // Puts the original bytes back, which also recreates a deleted file, so the next case starts
    // from a plugin that fits the session.
    folder.file("counter.so", original);
  }
}

// Naming a plugin on the command line sets the session's aside, so the run succeeds without the
// trust option and standard error says they were not loaded.
TEST_F(CliSessionGauges, TheCommandLinesPluginsReplaceTheSessions) {
  const Outcome o = runSession({"--gauge=" PLUGIN_BUILTIN_GAUGE});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("are not loaded: the command line names its own"), std::string::npos);
  const Json r = report("r.json");
  // One entry, not two: the lists are not merged.
  ASSERT_EQ(r["gauges"].size(), 1u);
  EXPECT_EQ(r["gauges"][0]["name"], "builtin-gauge");

  // The trust option refers to a session, so without one it is refused rather than ignored.
  const Outcome alone = run({"--max-days=2", "--trust-session-gauges"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.err.find("--trust-session-gauges needs --session=FILE.json"), std::string::npos);
}

}  // namespace
