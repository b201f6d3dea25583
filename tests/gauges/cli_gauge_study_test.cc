// gaugelab-cli study with gauge plugins, through the real binary: a row per
// scenario and gauge whose figures are what a lone `run --gauge` of that
// scenario gives, the requirements and the JUnit file a CI server reads,
// and --resume, which keeps the rows of the same plugins only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/formats/study.h"
#include "core/model/accuracy.h"
#include "core/text/numtext.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing_support::Outcome;
using testing_support::readFile;
using testing_support::TempFolder;

// Counts the places where part starts. The search resumes one character after the last match, so
// overlapping matches count too, and a text without a match gives 0.
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Gives each test its own folder with the three plugins under plugins/ and an empty study/ for the
// study file. The tool runs with that folder as its working directory, so the names on the command
// line are relative to it, while paths written in study/s.csv start from study/.
class CliGaugeStudy : public testing::Test {
 protected:
  void SetUp() override {
    // The plugins beside the study file, named by paths relative to it.
    fs::create_directories(folder.path() / "plugins");
    fs::create_directories(folder.path() / "study");
    // copy_file does not create missing directories, so plugins/ has to exist by now. The file
    // names are kept, since the study files and plugin() refer to them.
    for (const char* plugin :
         {PLUGIN_COULOMB_COUNTER, PLUGIN_CONTRACT_GAUGE, PLUGIN_MISBEHAVING_GAUGE})
      fs::copy_file(plugin, folder.path() / "plugins" / fs::path(plugin).filename());
  }
  // Runs the tool in the test's folder.
  Outcome cli(std::vector<std::string> args) {
    // The binary goes in front, so callers pass the subcommand and its options alone.
    args.insert(args.begin(), GAUGELAB_CLI);
    return testing_support::runProgram(args, folder.path() / "out.txt", folder.path() / "err.txt",
                                       folder.path());
  }
  std::string path(const std::string& name) const { return (folder.path() / name).string(); }
  // Takes the bare name, without folder or suffix, and gives the test's copy. A test can therefore
  // overwrite a plugin without touching the built one.
  std::string plugin(const std::string& name) const { return path("plugins/" + name + ".so"); }
  formats::study::Results table(const std::string& name) {
    return formats::study::readResults(readFile(path(name)), name);
  }
  // The row is the scenario's number, counted from 1, and the column is found by its name. An
  // unknown row throws from at(), which fails the test instead of reading a wrong cell. The result
  // refers into r, so the table has to outlive it.
  static const std::string& cell(const formats::study::Results& r, std::int64_t row,
                                 std::string_view col) {
    return r.rows.at(row).at(r.column(col));
  }

  TempFolder folder{"cli-gauge-study"};
};

// Two plugin rows times two temperatures make four scenarios. Each is then repeated with `run` and
// its own report, and the study's cells are compared with that report's entry.
TEST_F(CliGaugeStudy, EachRowIsTheLoneRunOfItsPluginAndTemperature) {
  // The paths start with ../ because they are resolved from the study file's folder, not from the
  // working directory. The second row leaves its parameter empty.
  folder.file("study/s.csv",
              "gauge,gauge_param\n"
              "../plugins/coulomb_counter.so,start_pct=90\n"
              "../plugins/contract_gauge.so,\n");
  const Outcome o = cli({"study", "study/s.csv", "--vary", "inpsTempDC=0,25", "--max-days=2",
                         "--out=r.csv", "--json=r.json"});
  // Stops here on failure, since everything below reads the files this run writes.
  ASSERT_EQ(o.status, 0) << o.err;
  const formats::study::Results r = table("r.csv");
  ASSERT_EQ(r.rows.size(), 4u);
  struct Row {
    std::string plugin, param, temperature, name;
  };
  // The expected order of the scenarios: the rows of the file change slowly and the temperature of
  // --vary changes fast, so scenario 2 is still the counter, at 25.
  const Row rows[] = {{"coulomb_counter", "start_pct=90", "0", "coulomb-counter"},
                      {"coulomb_counter", "start_pct=90", "25", "coulomb-counter"},
                      {"contract_gauge", "", "0", "contract"},
                      {"contract_gauge", "", "25", "contract"}};
  // Scenario numbers start at 1 and the array at 0, hence rows[n - 1].
  for (std::int64_t n = 1; n <= 4; ++n) {
    const Row& row = rows[n - 1];
    SCOPED_TRACE("scenario " + std::to_string(n));
    EXPECT_EQ(cell(r, n, "gauge"), "../plugins/" + row.plugin + ".so");
    EXPECT_EQ(cell(r, n, "inpsTempDC"), row.temperature);
    std::vector<std::string> args{"run", "--gauge=" + plugin(row.plugin)};
    // An empty cell in the study means no parameter, so the lone run leaves the option out rather
    // than passing an empty one.
    if (!row.param.empty()) args.push_back("--gauge-param=" + row.param);
    args.insert(args.end(),
                {"inpsTempDC=" + row.temperature, "--max-days=2", "--report=" + path("lone.json")});
    const Outcome lone = cli(args);
    ASSERT_EQ(lone.status, 0) << lone.err;
    // Held by value: the parsed document is a temporary, and a reference taken through [] would
    // dangle after this statement.
    const Json gauge = Json::parse(readFile(path("lone.json")))["gauges"][0];
    // The contract plugin aborts at the first broken promise: ok means kept.
    EXPECT_EQ(cell(r, n, "gauge_end"), "ok");
    EXPECT_EQ(cell(r, n, "gauge_end"), gauge["end"]);
    EXPECT_EQ(cell(r, n, "gauge_name"), row.name);
    EXPECT_EQ(cell(r, n, "gauge_name"), gauge["name"]);
    EXPECT_EQ(cell(r, n, "gauge_version"), gauge["version"]);
    EXPECT_EQ(cell(r, n, "gauge_sha256"), gauge["sha256"]);
    EXPECT_EQ(cell(r, n, "gauge_message"), "");
    // Goes through the shared list of figure names, so a figure added there is compared here
    // without a change to the test.
    for (const model::accuracy::FigureName& f : model::accuracy::kFigureNames) {
      const Json& expected = gauge["accuracy"][std::string(f.name)];
      const std::string& text = cell(r, n, f.name);
      // A figure the run does not have is null in the report and an empty cell in the table.
      // Otherwise the cell is parsed as JSON, so that the numbers are compared and not their
      // spelling.
      if (expected.is_null())
        EXPECT_EQ(text, "") << f.name;
      else
        EXPECT_EQ(Json::parse(text), expected) << f.name;
    }
  }
  // Two firmware builds in one table: the plugins' figures differ where
  // the counter started at 90 %.
  EXPECT_NE(cell(r, 1, "max_abs_error_pct"), cell(r, 3, "max_abs_error_pct"));
  const Json json = Json::parse(readFile(path("r.json")));
  // The JSON rows count from 0, so rows[0] is scenario 1. Its figures are numbers there, not the
  // text of the CSV cells.
  EXPECT_EQ(json["rows"][0]["gauge_name"], "coulomb-counter");
  EXPECT_TRUE(json["rows"][0]["max_abs_error_pct"].is_number());
}

// Runs the same two scenarios first without a gate, to learn their figures, and then with limits
// derived from them. The test thus holds no figure of its own that a change in the model would
// make stale.
TEST_F(CliGaugeStudy, RequirementsGateTheExitStatusAndTheJunitCases) {
  // The figures first, so that the limits below fall between them.
  const std::vector<std::string> scenarios{
      "study",  "--vary",          "gauge=plugins/coulomb_counter.so",
      "--vary", "inpsTempDC=0,45", "--max-days=2"};
  // Here the plugin comes from --vary, so its path starts from the working directory and has no
  // ../ in front.
  std::vector<std::string> args = scenarios;
  // The picture's axis is the temperature by default, a line per plugin.
  args.insert(args.end(), {"--out=figures.csv", "--plot=figures.svg"});
  const Outcome first = cli(args);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(readFile(path("figures.svg")).find("<svg"), std::string::npos);
  const formats::study::Results figures = table("figures.csv");
  const long double cold = std::stold(cell(figures, 1, "max_abs_error_pct"));
  const long double hot = std::stold(cell(figures, 2, "max_abs_error_pct"));
  // With equal figures the midpoint would equal both, and the first case below could not fail
  // exactly one scenario.
  ASSERT_NE(cold, hot);
  // If the figures were 4 and 6, the limit would be 5: the 4 passes `<=` and the 6 fails,
  // whichever temperature gives it.
  const long double between = (cold + hot) / 2;
  const std::int64_t worse = cold > hot ? 1 : 2;

  struct Case {
    std::string figure;
    std::string op;
    long double limit;
    int status;
    std::vector<std::int64_t> failing;
  };
  // In turn: a limit between the figures fails the worse scenario, a limit one above the larger
  // fails none, and a figure without a value fails both. Status 3 stands for a failed requirement
  // and 0 for a passed one.
  const Case cases[] = {
      {"max_abs_error_pct", "<=", between, 3, {worse}},
      {"max_abs_error_pct", "<", std::max(cold, hot) + 1, 0, {}},
      // A figure that does not exist in the run fails it.
      {"true_empty_time_s", "<", 1, 3, {1, 2}},
  };
  for (const Case& c : cases) {
    const std::string limit = text::numtext::numberText(c.limit);
    SCOPED_TRACE(c.figure + c.op + limit);
    // Removes the last case's outputs, so that the checks below cannot be met by files left from
    // it.
    fs::remove(path("r.csv"));
    fs::remove(path("r.xml"));
    args = scenarios;
    args.insert(args.end(),
                {"--out=r.csv", "--junit=r.xml", "--require=" + c.figure + c.op + limit});
    const Outcome o = cli(args);
    EXPECT_EQ(o.status, c.status) << o.err;
    // Every output is written, whatever the gate says.
    EXPECT_EQ(readFile(path("r.csv")), readFile(path("figures.csv")));
    const std::string xml = readFile(path("r.xml"));
    // One test case per scenario, passing or not; the failures are counted separately.
    EXPECT_EQ(countOf(xml, "<testcase "), 2u);
    EXPECT_EQ(countOf(xml, "<failure "), c.failing.size());
    // The suite is named after the hash in the table of the ungated run, so this also shows that
    // adding a requirement leaves the study's hash unchanged.
    EXPECT_NE(xml.find("<testsuite name=\"gaugelab study " + figures.hash +
                       "\" tests=\"2\" failures=\"" + std::to_string(c.failing.size()) + "\""),
              std::string::npos)
        << xml;
    // Collects the whole expected standard error in scenario order. It stays empty when nothing
    // fails, so the comparison after the loop then demands silence.
    std::string lines;
    for (const std::int64_t n : c.failing) {
      const std::string& value = cell(figures, n, c.figure);
      // An empty cell is told as "none", as in "true_empty_time_s is none, not < 1". The limit is
      // read back from the text given on the command line, because the midpoint may lose digits
      // there and the message shows the number that was passed.
      const std::string failure =
          c.figure + " is " +
          (value.empty() ? "none" : text::numtext::numberText(std::stold(value))) + ", not " +
          c.op + " " + text::numtext::numberText(text::numtext::textToNumber(limit, "."));
      lines += "requirement failed: scenario " + std::to_string(n) +
               " (gauge 'coulomb-counter'): " + failure + "\n";
      // The case of that scenario fails, naming the figure and its value.
      const std::string name =
          "scenario " + std::to_string(n) +
          ": gauge=plugins/coulomb_counter.so, inpsTempDC=" + cell(figures, n, "inpsTempDC");
      const std::size_t at = xml.find("name=\"" + name + "\"");
      ASSERT_NE(at, std::string::npos) << xml;
      std::string escaped = failure;
      // The operator puts a `<` into the message, which XML does not allow in an attribute. The
      // replacement holds no such character, so searching on from the same place ends.
      for (std::size_t i = escaped.find('<'); i != std::string::npos; i = escaped.find('<', i))
        escaped.replace(i, 1, "&lt;");
      // Both searches start at the case's name. Equal positions mean that the first failure after
      // that name is the expected one, not one belonging to a later case.
      EXPECT_EQ(xml.find("<failure message=\"" + escaped + "\"", at), xml.find("<failure ", at));
    }
    EXPECT_EQ(o.err, lines);
  }
}

// A crash is kept apart from a missed limit: the JUnit file gets an error instead of a failure,
// and the requirement line tells how the gauge ended instead of a figure. The second scenario
// shows that the next plugin still runs.
TEST_F(CliGaugeStudy, APluginThatFailsIsAnErrorCaseAndFailsTheGate) {
  folder.file("study/s.csv",
              "gauge,gauge_param\n"
              "../plugins/misbehaving_gauge.so,crash=1000\n"
              "../plugins/coulomb_counter.so,\n");
  const Outcome o = cli({"study", "study/s.csv", "--max-days=1", "--out=r.csv", "--junit=r.xml",
                         "--require=max_abs_error_pct<=100"});
  EXPECT_EQ(o.status, 3);
  // The comparison is exact, so it also shows that scenario 2 met the limit of 100 without a line
  // of its own.
  EXPECT_EQ(o.err,
            "requirement failed: scenario 1 (gauge 'misbehaving'): gauge 'misbehaving' ended "
            "crashed\n");
  const formats::study::Results r = table("r.csv");
  EXPECT_EQ(cell(r, 1, "end"), "stopped");  // the run went on
  EXPECT_EQ(cell(r, 1, "gauge_end"), "crashed");
  // The times fit samples counted from 0 at tenths of a second: sample 1000 is the 1001st, hence
  // 100.1 s.
  EXPECT_EQ(cell(r, 1, "gauge_message"),
            "gauge 'misbehaving' crashed at sample 1000 (100.1 s): SIGSEGV");
  EXPECT_EQ(cell(r, 2, "gauge_end"), "ok");
  const std::string xml = readFile(path("r.xml"));
  EXPECT_EQ(countOf(xml, "<error "), 1u);
  // The attribute has the short form and the element's text the full message; the apostrophes are
  // escaped in both.
  EXPECT_NE(xml.find("<error message=\"gauge &apos;misbehaving&apos; ended crashed\">gauge "
                     "&apos;misbehaving&apos; crashed at sample 1000 (100.1 s): SIGSEGV</error>"),
            std::string::npos)
      << xml;
}

// Three stimuli times two converter settings make six scenarios, and the whole study runs twice:
// with the plugin isolated and in the tool's own process.
TEST_F(CliGaugeStudy, TheContractHoldsAcrossAProfileWithChargingAProtocolAndTheDefaultLoad) {
  // The profile charges the cell in two of its rows (negative current), the
  // protocol charges between its discharges; the contract plugin aborts at
  // the first broken promise of the host, so "ok" means every one was kept.
  folder.file("study/charging.csv",
              "time_s,current_mCA\n0,900\n1000.25,-600\n2500.7,1400\n4000,-200\n6000,800\n"
              "1e6,500\n");
  // The steps last 20 + 5 + 10 + 30 = 65 minutes, far below the bound of one day. They take 0.333
  // - 0.083 + 0.15, about 0.4 of the rated charge, so the schedule can end before the cell is
  // empty.
  folder.file("study/steps.txt",
              "discharge at 1 C for 20 min\nrest for 5 min\ncharge at 0.5 C for 10 min\n"
              "discharge at 0.3 C for 30 min\n");
  // One row per stimulus: a profile, a protocol, and neither, which leaves the default load. The
  // file names are relative to study/ like the plugin's.
  folder.file("study/s.csv",
              "profile,protocol,gauge\n"
              "charging.csv,,../plugins/contract_gauge.so\n"
              ",steps.txt,../plugins/contract_gauge.so\n"
              ",,../plugins/contract_gauge.so\n");
  // With the converter and without it: the code and the current agree, or
  // the code is 0.
  const std::vector<std::string> study{"study", "study/s.csv", "--vary", "M_ADC=1,0",
                                       "--max-days=1"};
  // Each mode writes its own table, because the two are compared byte for byte after the loop.
  for (const bool inProcess : {false, true}) {
    SCOPED_TRACE(inProcess ? "in process" : "isolated");
    std::vector<std::string> args = study;
    args.push_back(inProcess ? "--out=in-process.csv" : "--out=isolated.csv");
    if (inProcess) args.push_back("--gauge-in-process");
    const Outcome o = cli(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const formats::study::Results r = table(inProcess ? "in-process.csv" : "isolated.csv");
    ASSERT_EQ(r.rows.size(), 6u);
    for (const auto& [n, row] : r.rows) {
      SCOPED_TRACE("scenario " + std::to_string(n));
      // The plugin's message is printed on failure, as it can tell which promise was broken.
      EXPECT_EQ(cell(r, n, "gauge_end"), "ok") << cell(r, n, "gauge_message");
      EXPECT_EQ(cell(r, n, "gauge_name"), "contract");
      EXPECT_EQ(cell(r, n, "message"), "");
      EXPECT_NE(cell(r, n, "max_abs_error_pct"), "");
    }
    // Each row of the file with each converter setting, in that order: the
    // profile's last row discharges until the cell is empty, the protocol
    // runs to its end, the default load to the day's bound.
    const char* ends[] = {"empty",          "empty",   "schedule_ended",
                          "schedule_ended", "stopped", "stopped"};
    // The converter setting changes fastest, so scenarios 1 and 2 are the profile, 3 and 4 the
    // protocol, and 5 and 6 the default load.
    for (std::int64_t n = 1; n <= 6; ++n) EXPECT_EQ(cell(r, n, "end"), ends[n - 1]) << n;
  }
  // The same samples in both modes give the same table.
  EXPECT_EQ(readFile(path("in-process.csv")), readFile(path("isolated.csv")));
}

// Splits four scenarios into two shards, merges them and compares the result with the same study
// run whole, under a gate that passes and one that fails.
TEST_F(CliGaugeStudy, MergeGatesTheMergedTableAsTheUnshardedStudy) {
  // Two plugins across two temperatures: the counter started at 90 % is
  // about 10 points off, the contract plugin's plain count far less.
  folder.file("study/s.csv",
              "gauge,gauge_param\n"
              "../plugins/coulomb_counter.so,start_pct=90\n"
              "../plugins/contract_gauge.so,\n");
  const std::vector<std::string> scenarios{"study", "study/s.csv", "--vary", "inpsTempDC=0,45",
                                           "--max-days=2"};
  for (const char* shard : {"1", "2"}) {
    std::vector<std::string> args = scenarios;
    // The shards run without a requirement, so their status is 0 even where a figure would miss
    // the limit. The gate is applied once, to the merged table.
    args.insert(args.end(), {"--shard=" + std::string(shard) + "/2",
                             "--out=part" + std::string(shard) + ".csv"});
    const Outcome o = cli(args);
    ASSERT_EQ(o.status, 0) << o.err;
  }
  struct Case {
    std::string requirement;
    int status;
    std::size_t failures;
  };
  const Case cases[] = {
      {"max_abs_error_pct<=100", 0, 0},
      {"max_abs_error_pct<=5", 3, 2},  // the counter started at 90 %, at both temperatures
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requirement);
    // The names are used again by the next case, so old outputs must not stand in for new ones.
    for (const char* file : {"whole.csv", "whole.xml", "m.csv", "m.json", "m.xml"})
      fs::remove(path(file));
    std::vector<std::string> args = scenarios;
    args.insert(args.end(), {"--out=whole.csv", "--junit=whole.xml", "--require=" + c.requirement});
    const Outcome whole = cli(args);
    // The whole study is the reference for all that follows, so a wrong status ends the test here.
    ASSERT_EQ(whole.status, c.status) << whole.err;
    // Merge gets the parts but no study file, --vary or --max-days: what it knows of the scenarios
    // has to come from the parts.
    const Outcome merged = cli({"study", "merge", "part1.csv", "part2.csv", "--out=m.csv",
                                "--json=m.json", "--junit=m.xml", "--require=" + c.requirement});
    EXPECT_EQ(merged.status, c.status) << merged.err;
    // The same lines on standard error, a line per failing scenario.
    EXPECT_EQ(merged.err, whole.err);
    // The first count takes the failing scenarios and the second those that name the counter.
    // Being equal, they show that the contract plugin caused none.
    EXPECT_EQ(countOf(merged.err, "requirement failed: scenario "), c.failures);
    EXPECT_EQ(countOf(merged.err, "(gauge 'coulomb-counter'): max_abs_error_pct is "), c.failures);
    // Every output is written, whatever the gate says; the JUnit document
    // is the unsharded study's, a case per scenario and gauge.
    EXPECT_EQ(readFile(path("m.csv")), readFile(path("whole.csv")));
    EXPECT_TRUE(fs::exists(path("m.json")));
    const std::string xml = readFile(path("m.xml"));
    EXPECT_EQ(xml, readFile(path("whole.xml")));
    EXPECT_EQ(countOf(xml, "<testcase "), 4u);
    EXPECT_EQ(countOf(xml, "<failure "), c.failures);
    // The class name is the gauge's name and version. The contract plugin's is matched up to the
    // closing quote, so a version such as 10 would not pass for 1.
    EXPECT_EQ(countOf(xml, "classname=\"coulomb-counter "), 2u);
    EXPECT_EQ(countOf(xml, "classname=\"contract 1\""), 2u);
  }
}

// Covers clashes between files, an empty option value and malformed requirements. Each has to be
// found before the first output is opened, since an output may bear the name of a part.
TEST_F(CliGaugeStudy, MergeRefusesABadGateBeforeWritingAnything) {
  // A single shard of one holds the full study, which is enough to give merge a valid part.
  ASSERT_EQ(
      cli({"study", "--vary", "inpsTempDC=0,25", "--max-days=1", "--shard=1/1", "--out=part.csv"})
          .status,
      0);
  // Kept to show after each case that the refusal left the input as it was.
  const std::string part = readFile(path("part.csv"));
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The two wrong names get different answers: true_offset is refused for not being a column of
  // this table, accuracy for not being a figure at all.
  const Case cases[] = {
      {{"--junit=part.csv"}, "--junit and a part name the same file 'part.csv'"},
      {{"--junit=m.csv"}, "--out and --junit name the same file 'm.csv'"},
      {{"--junit=m.xml", "--json=m.xml"}, "the same file"},
      {{"--junit="}, "malformed option '--junit='"},
      {{"--require=true_offset<1"}, "true_offset is no column of the results"},
      {{"--require=accuracy<1"}, "--require names no figure of the report"},
      {{"--require=max_abs_error_pct"}, "--require takes FIGURE<=VALUE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<std::string> args{"study", "merge", "part.csv", "--out=m.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = cli(args);
    // Status 2 means a refused command line, as opposed to 3, a study that ran and missed a
    // requirement.
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(path("m.csv")));
    EXPECT_FALSE(fs::exists(path("m.xml")));
    EXPECT_EQ(readFile(path("part.csv")), part);
  }
}

TEST_F(CliGaugeStudy, TheGaugeTimeoutReachesEveryScenariosPlugin) {
  // The parameter varies by file row while the plugin comes from --vary. The quotes keep the
  // second row, whose only cell is empty, from being a blank line.
  folder.file("study/s.csv", "gauge_param\nhang=1000\n\"\"\n");
  const Outcome o = cli({"study", "study/s.csv", "--vary", "gauge=plugins/misbehaving_gauge.so",
                         "--max-days=1", "--out=r.csv", "--gauge-timeout=0.4"});
  // A timeout alone does not fail the study: without --require the status stays 0, and the row
  // tells what happened.
  ASSERT_EQ(o.status, 0) << o.err;
  const formats::study::Results r = table("r.csv");
  EXPECT_EQ(cell(r, 1, "gauge_end"), "timed_out");
  EXPECT_EQ(cell(r, 1, "gauge_message"),
            "gauge 'misbehaving' timed out at sample 1000 (100.1 s): no progress in 0.4 s");
  EXPECT_EQ(cell(r, 2, "gauge_end"), "ok");
}

// Goes through three states of r.csv with one command line: no file yet, a table with gaps, and a
// full table made with another build of a plugin.
TEST_F(CliGaugeStudy, ResumeKeepsTheRowsOfTheSamePluginsOnly) {
  // A row without a plugin keeps the built-in gauge's figures beside them.
  folder.file("study/s.csv", "gauge\n../plugins/coulomb_counter.so\n\"\"\n");
  const std::vector<std::string> study{"study",        "study/s.csv", "--vary",  "inpsTempDC=0,25",
                                       "--max-days=1", "--out=r.csv", "--resume"};
  // --resume is accepted although there is no r.csv to continue from; all scenarios are then run.
  ASSERT_EQ(cli(study).status, 0);
  const std::string whole = readFile(path("r.csv"));
  const formats::study::Results r = table("r.csv");
  ASSERT_EQ(r.rows.size(), 4u);
  // Scenario 3 is the first of the row with the empty gauge cell. It has no plugin to name or
  // hash, yet it has figures.
  EXPECT_EQ(cell(r, 3, "gauge_name"), "");
  EXPECT_EQ(cell(r, 3, "gauge_sha256"), "");
  EXPECT_NE(cell(r, 3, "max_abs_error_pct"), "");

  // Scenario 2 and 3 as a stopped study leaves them: missing.
  formats::study::Results stopped = r;
  // The two gaps lie on either side of the change of gauge, so resuming has to recompute one row
  // with the plugin and one without. Rows 1 and 4 stay filled.
  for (const std::int64_t n : {2, 3}) {
    std::vector<std::string>& row = stopped.rows[n];
    // The columns from "end" on are results and are blanked; those before it describe the scenario
    // and stay, so that the row can still be matched with the study.
    for (std::size_t i = r.column("end"); i < row.size(); ++i) row[i] = "";
    row[r.column("end")] = "missing";
  }
  folder.file("r.csv", formats::study::resultsCsv(stopped));
  const Outcome resumed = cli(study);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  // Equal bytes show that the recomputed rows match the kept ones in order and in spelling.
  EXPECT_EQ(readFile(path("r.csv")), whole);

  // Another build of the plugin under the same name is another study.
  fs::copy_file(plugin("contract_gauge"), plugin("coulomb_counter"),
                fs::copy_options::overwrite_existing);
  // The path in the study is unchanged but the file's contents are not, so the command line alone
  // cannot reveal the difference. The table must survive the refusal.
  const Outcome refused = cli(study);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("cannot resume: 'r.csv' holds results of another study"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(readFile(path("r.csv")), whole);
}

TEST_F(CliGaugeStudy, BadGateOptionsAreRefusedBeforeAnyScenario) {
  // This file has a temperature and no gauge column, which makes the gauge options below pointless
  // unless --vary adds a plugin.
  folder.file("study/s.csv", "inpsTempDC\n0\n");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The first three cases aim the JUnit file at another output, at the study file and at a plugin,
  // so inputs are protected as well as outputs.
  const Case cases[] = {
      {{"--vary", "gauge=plugins/coulomb_counter.so", "--junit=r.csv"},
       "--out and --junit name the same file 'r.csv'"},
      {{"study/s.csv", "--vary", "gauge=plugins/coulomb_counter.so", "--junit=study/s.csv"},
       "the same file"},
      {{"--vary", "gauge=plugins/coulomb_counter.so", "--junit=plugins/coulomb_counter.so"},
       "the same file"},
      {{"study/s.csv", "--gauge-in-process"},
       "--gauge-in-process needs a scenario with a gauge plugin"},
      {{"study/s.csv", "--gauge-timeout=5"},
       "--gauge-timeout needs a scenario with a gauge plugin"},
      {{"--vary", "gauge=plugins/coulomb_counter.so", "--gauge-timeout=0"},
       "--gauge-timeout takes a number of seconds above 0"},
      {{"study/s.csv", "--require=true_offset<1"}, "true_offset is no column of the results"},
      {{"study/s.csv", "--require=accuracy<1"}, "--require names no figure of the report"},
      {{"study/s.csv", "--junit="}, "malformed option '--junit='"},
  };
  for (const Case& c : cases) {
    fs::remove(path("r.csv"));
    std::vector<std::string> args{"study", "--out=r.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = cli(args);
    SCOPED_TRACE(c.error);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
    // No table at all, not even a partial one, shows that the refusal came before the results were
    // opened.
    EXPECT_FALSE(fs::exists(path("r.csv")));
  }
}

}  // namespace
