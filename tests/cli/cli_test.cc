// gaugelab-cli as a script sees it: its standard output, its standard
// error and its exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/formats/session.h"
#include "core/formats/stimulus_file.h"
#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/model/run.h"
#include "core/model/settings.h"
#include "core/model/stimulus.h"
#include "core/plots/graphplot.h"
#include "core/plots/sdcp.h"
#include "core/raster/canvas.h"
#include "core/raster/image_canvas.h"
#include "core/text/numtext.h"
#include "png_decode.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;

using testing_support::Outcome;
using testing_support::readFile;
using testing_support::TestHost;

// A picture read back from a PNG file, with each pixel as the canvas keeps
// it: red in the lowest byte.
struct Picture {
  // The three fields describe one image: pixels holds width × height entries, the rows from the
  // top one after another. Code that builds a Picture has to keep them in step, because at()
  // computes its index from width alone.
  int width = 0;
  int height = 0;
  std::vector<raster::canvas::Colour> pixels;

  // The index is y × width + x, so in a 696 pixel wide picture (50, 430) is entry 430 × 696 + 50 =
  // 299330. The bounds check of vector::at covers the whole vector, not the row: x must stay below
  // width, or the pixel comes from the next row. Beyond the last entry it throws, which fails the
  // running test.
  raster::canvas::Colour at(int x, int y) const {
    return pixels.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x));
  }
};

// Reads a PNG file's picture back with libpng; throws for anything that is
// not a valid PNG.
Picture decodePng(const std::string& png) {
  // The length is passed with the pointer because PNG data contains zero bytes, so the text cannot
  // be measured as a C string. Only the size and the pixels are kept from the decoder's result.
  const pngtest::DecodedPng decoded = pngtest::decodePng(png.data(), png.size());
  return {decoded.width, decoded.height, decoded.pixels};
}

// Reads the whole file first and decodes it from memory. Nothing is caught here, so a file that
// does not decode ends the calling test with the exception's message.
Picture readPicture(const std::filesystem::path& path) {
  return decodePng(readFile(path));
}

// Every pixel of the file is the canvas's.
void expectSamePicture(const Picture& picture, const raster::canvas::ImageCanvas& expected) {
  // The sizes must agree before the loops run, since both pictures are read at the same
  // coordinates. A failed ASSERT leaves only this helper: the calling test is marked as failed but
  // goes on with its next statement.
  ASSERT_EQ(picture.width, expected.clientWidth());
  ASSERT_EQ(picture.height, expected.clientHeight());
  // Differences are counted instead of checked one by one. A 1024 × 222 graph has 227328 pixels,
  // and a shifted curve would otherwise print a failure for each pixel it touches.
  int differing = 0;
  std::string first;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (picture.at(x, y) == expected.pixel(x, y)) continue;
      // The count is compared before it is raised, so the text is built for the first differing
      // pixel only, in row order from the top. The coordinates are written before std::hex, which
      // stays in force for the stream, so they are decimal and both colours hexadecimal.
      if (differing++ == 0) {
        std::ostringstream where;
        where << "(" << x << ", " << y << ") is " << std::hex << picture.at(x, y) << ", not "
              << expected.pixel(x, y);
        first = where.str();
      }
    }
  }
  // One failure carries the number of differing pixels and the first place, which usually tells a
  // shifted line (many) from a rounding change (few).
  EXPECT_EQ(differing, 0) << "first: " << first;
}

// The base of all tests here. GoogleTest builds a new fixture object for each test and each
// parameter, so each one starts with its own TempFolder and finds no output of another. The
// helpers are const because they change files, not the fixture.
class CliTest : public ::testing::Test {
 protected:
  // Puts an input file in the test's folder and returns its path, ready to be passed to the tool.
  // Error texts and stimulus lines name the file by its last part, so the name chosen here shows
  // up in the expected texts.
  fs::path file(const std::string& name, const std::string& content) const {
    return folder_.file(name, content);
  }

  // Runs the tool with the given arguments; its standard output and error
  // go to files (so neither is a terminal) and are read back.
  Outcome cli(const std::vector<std::string>& args) const {
    // The program itself comes first, as in any argument vector, and the test's words follow
    // unchanged. Each element is one argument, so a text with spaces or semicolons needs no
    // quoting.
    std::vector<std::string> argv{GAUGELAB_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    // Each call uses the same two file names, so a test must not name its own files stdout or
    // stderr in this folder, nor make two calls at once. Results of earlier calls can still be
    // compared later, because the Outcome carries the texts itself.
    const Outcome outcome = testing_support::runProgram(argv, dir_ / "stdout", dir_ / "stderr");
    // ADD_FAILURE records the failure and goes on. FAIL or an ASSERT could not be used here, since
    // they return without a value and this method returns an Outcome. The caller's own checks on
    // status and output then run on the outcome of a program that did not start.
    if (!outcome.started) ADD_FAILURE() << "cannot start " << GAUGELAB_CLI;
    return outcome;
  }

  // Declared before dir_ on purpose: members are initialised in the order of their declaration,
  // and dir_ takes its value from this one. Swapping the two would read folder_ before it exists.
  testing_support::TempFolder folder_{"gaugelab-cli-test"};
  const fs::path dir_ = folder_.path();
};

// The control window's boxes the plots depend on, with their default texts.
const std::map<std::string, std::string, std::less<>> kPlotBoxDefaults = {
    {"inpk", "0.06973"},
    {"inpSelfDischarge", "0.401157"},
    {"inpKb", "4250"},
    {"inpSelDisSpread", "0.05"},
    {"inpDischTime", "200"}};

// A plot button pressed in this process from the start state, on a black
// window of the given outer size, with some boxes changed from their
// defaults.
raster::canvas::ImageCanvas plotInProcess(int mode, int width, int height,
                                          const std::map<std::string, std::string>& given) {
  // The expected picture is drawn by the same plot code the tool links, but without a process, a
  // command line or a PNG file between. A difference to the tool's picture therefore lies in how
  // the tool reads its options, prepares the model or saves the image.
  model::engine::Model model;
  std::map<std::string, std::string, std::less<>> texts = kPlotBoxDefaults;
  // Later texts replace the defaults by name, so a case lists just the boxes it changes. The
  // result has the defaults' five names and whatever else the case gives.
  for (const auto& [name, text] : given) texts[name] = text;
  // The plot takes the time span from the model's state as a number, besides the texts it asks
  // for, so it is converted here. Each case therefore needs a valid number in inpDischTime, even
  // for a plot that ignores the box.
  model.state.dischTime = text::numtext::textToNumber(texts.at("inpDischTime"));
  // Mode 0 is the self-discharge plot and 1 the efficiency plot, as the cases of CliPlotTest pair
  // them with the tool's words.
  model.state.plotMode = static_cast<std::uint8_t>(mode);
  raster::canvas::ImageCanvas image(width, height);
  // The colour is set first, then the window is erased, then the plot is painted. The plots leave
  // most of the background untouched, so another order would leave a different ground and nearly
  // every pixel would differ.
  image.setWindowColour(raster::canvas::kBlack);
  image.erase();
  plots::sdcp::formPaint(
      image, model.state,
      [&texts](model::settings::Key key) {
        // The result of find is used without a check, so each box a plot asks for must have an
        // entry in kPlotBoxDefaults. A plot that starts to read a further box needs a line there
        // first.
        return texts.find(model::settings::row(key).name)->second;
      },
      ".");
  return image;
}

// The labels with a value behind them are padded to 25 characters, which is why the tests cut a
// value out with substr(25, ...). The headings MODEL:, --- and GAS GAUGE: and the last label carry
// no padding. The texts are compared as the tool prints them, the double colon included.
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

// Checks the labels and leaves the values to the caller, so it fits a finished run, a stopped one
// and one that ended with an error.
void expectListingShape(const std::vector<std::string>& lines) {
  // At least fifteen lines, not exactly: a run that ends with an error adds a sixteenth. The
  // ASSERT also protects the indexing below, up to lines[14]. A caller that indexes the lines
  // itself needs its own size check, as this one returns only from the helper.
  ASSERT_GE(lines.size(), 15u);
  for (int i = 0; i < 14; ++i)
    EXPECT_EQ(lines[i].rfind(kLabels[i], 0), 0u) << "line " << i + 1 << ": " << lines[i];
  // rfind with position 0 can match only at the start of the text, so a result of 0 means that the
  // line begins with the label. The offset line is the fifteenth and is not part of the 14 status
  // lines.
  EXPECT_EQ(lines[14].rfind("inpsOfs: ", 0), 0u) << lines[14];
}

// Runs the tool with no settings at all until the cell is empty, then repeats the run in this
// process and compares the full text. It covers the defaults, the formatting and the offset line
// together.
TEST_F(CliTest, DefaultRunToTheEmptyCell) {
  const Outcome o = cli({"run"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  const std::vector<std::string> lines = o.lines();
  ASSERT_EQ(lines.size(), 15u) << o.out;
  expectListingShape(lines);
  EXPECT_EQ(lines[0], "Full charge =            3600C");
  // A run down to empty lets the gauge learn, so the offset printed must have moved from its
  // default of 0.401157. StoppedRun checks the opposite: a run ended early keeps that text.
  EXPECT_NE(lines[14], "inpsOfs: 0.401157");

  // The same run in this process gives the same figures, bit for bit.
  model::engine::Model model;
  // The host stands in for the window: it supplies the boxes' texts, collects the messages and
  // holds the offset text that the run writes back. With nothing changed in it, it matches a
  // command line without settings.
  TestHost host(model);
  model::run::btnSimulClick(model, host);
  EXPECT_EQ(host.messages, std::vector<std::string>{});
  // Confirms that the reference run really went to the end of the charge. Without it, two runs
  // that both stopped early for the same reason would also compare as equal.
  EXPECT_LE(model::engine::storedCharge(model.state), 0);
  std::vector<std::string> expected = model::engine::statusLines(model.state, ".");
  // statusLines gives the 14 lines of the listing only, so the offset line is added by hand in the
  // form the tool prints. The comparison below is of texts, so a change in the last printed digit
  // fails it.
  expected.push_back("inpsOfs: " + host.ofsText());
  EXPECT_EQ(lines, expected);
}

// A protocol run through the tool: what it follows first, the listing of
// the same run in this process, and why it ended.
TEST_F(CliTest, ProtocolRunSaysWhatItFollowsAndWhyItEnded) {
  // The two steps add up to the 40 min of the stimulus line. The listing is then framed: 1
  // stimulus line, 14 status lines, 1 offset line and 1 line with the reason for the end make the
  // 17 checked below.
  const fs::path steps = file("cycle.txt", "discharge at 1 C for 30 min\ncharge at 0.5 C for 10 min\n");
  const Outcome o = cli({"run", "--protocol=" + steps.string(), "chargeEfficiencyPct=90"});
  EXPECT_EQ(o.status, 0);
  const std::vector<std::string> lines = o.lines();
  ASSERT_EQ(lines.size(), 17u) << o.out;
  EXPECT_EQ(lines[0], "stimulus: protocol cycle.txt: 2 steps, 40 min");
  EXPECT_EQ(lines[16], "the run ended: the profile or protocol has ended");
  EXPECT_EQ(lines[15], "inpsOfs: 0.401157");  // nothing learned

  // From here on the run is repeated without the tool, from the same steps file. The generators
  // take the model's state by reference and the model is declared first, so it outlives them.
  model::engine::Model model;
  TestHost host(model);
  model::stimulus::BuiltInGenerators generators(model.state);
  const auto loaded = formats::stimulus_file::Loaded::protocol(steps.string(), {});
  const auto stimulus = loaded.makeStimulus(generators, model.state);
  // The 0.9L is chargeEfficiencyPct=90 as a fraction. The run gets a plain pointer to the
  // stimulus, which the local variable keeps owning, so it has to stay alive until the click
  // returns. The end reason must be the schedule, not an empty cell.
  EXPECT_EQ(model::run::btnSimulClick(model, host,
                                      {model::stimulus::Evaluation::Fast, stimulus.get(), 0.9L}),
            model::run::RunEnd::ScheduleEnded);
  EXPECT_EQ(host.messages, std::vector<std::string>{});
  const std::vector<std::string> expected = model::engine::statusLines(model.state, ".");
  // The range is half open: begin() + 1 skips the stimulus line and begin() + 15 stops before the
  // offset line, which leaves exactly the 14 lines that statusLines returns.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 15), expected);
}

// A log as cyclers, drive cycles and loggers write it runs as it is: the
// stimulus line says how it was read, the listing is that of the same data
// in the native form, and what the file lacks is named with the option
// that supplies it.
TEST_F(CliTest, ProfilesInOtherConventionsSayHowTheyWereRead) {
  // The reference for all accepted files: currents already relative to the capacity, discharge
  // positive. With capacity_Ah=2 the others must come to the same rows: 0.5 A / 2 Ah = 0.25, −0.25
  // / 2 = −0.125 and 1 / 2 = 0.5.
  const std::string native =
      file("native.csv", "time_s,current_CA\n0,0.25\n3600,-0.125\n5400,0.5\n9000,0\n").string();
  // No capacity is given here, because these currents need none. The status is asserted, as the
  // loop below compares each listing with this one and a failed reference would make those results
  // meaningless.
  const Outcome nativeRun = cli({"run", "--profile=" + native});
  ASSERT_EQ(nativeRun.status, 0) << nativeRun.err;
  const std::vector<std::string> nativeLines = nativeRun.lines();

  const std::string driveCycle = file("drive.csv",
                                      "# 1 Hz, positive = discharge\n# time [s],current [A]\n"
                                      "0,0.5\n3600,-0.25\n5400,1\n9000,0\n")
                                     .string();
  // The same numbers as the drive cycle with no names at all. The file is used twice: with
  // --columns it runs, and without that option it must be refused, with the option named in the
  // message.
  const std::string headerless = file("bare.csv", "0,0.5\n3600,-0.25\n5400,1\n9000,0\n").string();
  // The signs are turned round compared with the drive cycle, since this layout counts charging as
  // positive: −0.5 A here is a discharge of 0.5 A, so 0.25 of the 2 Ah capacity. The date and
  // voltage columns must be listed as not read.
  const std::string cycler = file("cycler.csv",
                                  "Date_Time,Test_Time(s),Current(A),Voltage(V)\n"
                                  "2024-01-05 10:00:00,0,-0.5,3.7\n"
                                  "2024-01-05 11:00:00,3600,0.25,3.6\n"
                                  "2024-01-05 11:30:00,5400,-1,3.9\n"
                                  "2024-01-05 12:30:00,9000,0,3.5\n")
                                 .string();
  // None of these files has a temperature column, so each accepted one ends its stimulus line with
  // this text. It is kept once and appended in the checks.
  const std::string temperature =
      "; no temperature column: the temperature generator runs, inpsTempDC=50 \u00b0C, "
      "inpsTempMag=10 \u00b0C, inpsTempFreq=5 min";
  // Exactly one of stimulusLine and refusal is set in each case, and the null one decides which
  // checks run. The args are those after the word run.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* stimulusLine;  // null: refused
    const char* refusal;
  } cases[] = {
      {"drive cycle",
       {"--profile=" + driveCycle, "capacity_Ah=2"},
       "stimulus: load profile drive.csv: 4 rows from 0 s to 2.5 h; columns: time 'time [s]' in "
       "s, current 'current [A]' in A (named by the comment on line 2); current sign: discharge "
       "positive (drive cycle or logger)",
       nullptr},
      {"cycler export",
       {"--profile=" + cycler, "capacity_Ah=2"},
       "stimulus: load profile cycler.csv: 4 rows from 0 s to 2.5 h; columns: time "
       "'Test_Time(s)' in s, current 'Current(A)' in A; not read: 'Voltage(V)' 'Date_Time'; "
       "current sign: charge positive (cycler export)",
       nullptr},
      {"headerless",
       {"--profile=" + headerless, "--columns=time_s,current_A", "capacity_Ah=2"},
       "stimulus: load profile bare.csv: 4 rows from 0 s to 2.5 h; columns: time 'time_s' in s, "
       "current 'current_A' in A (named by the columns option); current sign: discharge positive",
       nullptr},
      {"no capacity",
       {"--profile=" + driveCycle},
       nullptr,
       "drive.csv: line 2, column 2 (current [A]): currents in A need the cell's capacity: give "
       "capacity_Ah= (add the cell's capacity in Ah to the command, e.g. capacity_Ah=2.5)"},
      {"no header",
       {"--profile=" + headerless, "capacity_Ah=2"},
       nullptr,
       "bare.csv: line 1: no header: the first line must name the columns, e.g. "
       "time_s,current_mCA (or name them with --columns=, e.g. --columns=time_s,current_A)"},
      {"both signs",
       {"--profile=" + native, "--charge-positive", "--discharge-positive"},
       nullptr,
       "--charge-positive and --discharge-positive exclude each other"},
      {"columns without a profile",
       {"--columns=time_s,current_A"},
       nullptr,
       "--columns needs --profile"},
  };
  // Each case starts the tool once. The trace names the case in a failure message, which is needed
  // because all cases share the same checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = cli(args);
    // A refusal is exit status 2 with the message on standard error; only a part is searched, as
    // the message is preceded by other text. The continue matters: below, stimulusLine is joined
    // to a string, which must not happen with a null pointer.
    if (c.stimulusLine == nullptr) {
      EXPECT_EQ(o.status, 2);
      EXPECT_NE(o.err.find(c.refusal), std::string::npos) << o.err;
      continue;
    }
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> lines = o.lines();
    // The sizes are asserted so that the ranges below have the same length. The first line is
    // compared on its own because it names the file and its reading; from the second line on, the
    // listing must equal that of the native file.
    ASSERT_EQ(lines.size(), nativeLines.size()) << o.out;
    EXPECT_EQ(lines[0], c.stimulusLine + temperature);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              std::vector<std::string>(nativeLines.begin() + 1, nativeLines.end()));
  }
  // The native file's own line: nothing guessed but the sign.
  EXPECT_EQ(nativeLines[0],
            "stimulus: load profile native.csv: 4 rows from 0 s to 2.5 h; current sign: "
            "discharge positive" +
                temperature);
}

// The wording battery-simulation users write runs as its native form, and
// a remark passed over is said.
TEST_F(CliTest, ProtocolInTheSimulationUsersWording) {
  // C/2 has to become 0.5 C, and minutes, minute and mins have to be read like min. The remark in
  // brackets sets a period the run cannot follow, so it may not change the result but has to be
  // mentioned.
  const std::string wording =
      file("wording.txt", "Discharge at C/2 for 30 minutes (1 minute period)\nRest for 10 mins\n")
          .string();
  const std::string native =
      file("native.txt", "discharge at 0.5 C for 30 min\nrest for 10 min\n").string();
  const Outcome a = cli({"run", "--protocol=" + wording});
  const Outcome b = cli({"run", "--protocol=" + native});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const std::vector<std::string> la = a.lines();
  const std::vector<std::string> lb = b.lines();
  // The two first lines differ by design, since they name different files and only one has a
  // remark. The rest is compared line by line, which shows that the wording had no effect on the
  // figures.
  ASSERT_EQ(la.size(), lb.size());
  EXPECT_EQ(la[0],
            "stimulus: protocol wording.txt: 2 steps, 40 min; '(1 minute period)' on line 1 not "
            "used: the run takes 1 s steps (--trace-every sets the trace's period)");
  EXPECT_EQ(std::vector<std::string>(la.begin() + 1, la.end()),
            std::vector<std::string>(lb.begin() + 1, lb.end()));
  // A valid sentence that this model cannot carry out. Columns count from 1: in "Charge at C/3
  // until 4.2 V" the words before the number take 20 characters, so the message points at column
  // 21.
  const Outcome refused =
      cli({"run", "--protocol=" + file("cv.txt", "Charge at C/3 until 4.2 V\n").string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("cv.txt: line 1, column 21, at '4.2': a step until a voltage cannot "
                             "run: this cell model has no voltage: end the step by time, empty "
                             "or full"),
            std::string::npos)
      << refused.err;
}

// Stopping is not an error: the status is 0 and the listing is complete. A block is 600 s, so two
// blocks are 1200 s or a third of an hour, and the offset keeps its default because nothing was
// learned.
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
  // The reference for the comparisons below, one block with the default settings. Its size is
  // asserted before its lines are used; a run that printed nothing would otherwise be read out of
  // range.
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
  // substr(25, size − 27) drops the 25 characters of the label and the last two of the unit,
  // leaving the number alone. The figures are compared as numbers, since a comparison of texts
  // would order them by their first digits.
  ASSERT_EQ(slow.size(), 15u);
  EXPECT_LT(text::numtext::textToNumber(slow[5].substr(25, slow[5].size() - 27)),
            text::numtext::textToNumber(base[5].substr(25, base[5].size() - 27)));
}

// One block of 600 s with a graph point every 10 s gives 60 rows, and the header makes 61. The
// test walks the rows in order and checks each against its time and its predecessor.
TEST_F(CliTest, TraceHasOneRowPerGraphPoint) {
  const fs::path trace = dir_ / "trace.csv";
  const Outcome o = cli({"run", "--stop-after-blocks=1", "--trace=" + trace.string()});
  EXPECT_EQ(o.status, 0);
  std::istringstream in(readFile(trace));
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 61u);
  EXPECT_EQ(rows[0],
            "time_s,temperature_C,current_CA,stored_CAs,gauge_CAs,gauge_soc_pct,error_pct,"
            "true_soc_pct");
  // Starts at the full cell's 100 %, so even the first row must lie below it. Each row then
  // becomes the limit for the next, which makes the check one for a strictly falling column.
  long double lastTrueSoc = 100;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::vector<long double> values;
    std::istringstream fields(rows[i]);
    for (std::string field; std::getline(fields, field, ',');)
      values.push_back(text::numtext::textToNumber(field));
    // The number of fields is asserted before they are used by index. The order is that of the
    // header: time 0, current 2, stored charge 3, the gauge's charge 4, its percentage 5, the
    // error 6 and the true percentage 7.
    ASSERT_EQ(values.size(), 8u) << rows[i];
    // The true cell's state of charge follows every step, below full and
    // falling, while the gauge's stays at its block-start 100 %; it is the
    // stored charge's share of the full 3600 CA·s (the two subtract the
    // trickle charge and the self-discharge in another order).
    EXPECT_LT(values[7], lastTrueSoc) << rows[i];
    // Full is 3600 CA·s, so the share in percent is stored / 3600 × 100, or stored / 36. A stored
    // charge of 3599.64 would be 99.99 %. The tolerance covers the different order of the
    // subtractions.
    EXPECT_NEAR(values[7], values[3] / 36, 1e-9L) << rows[i];
    lastTrueSoc = values[7];
    // Row i belongs to the graph point at 10 × i seconds, so the first row is at 10 s, not at 0,
    // and the sixtieth at 600 s.
    EXPECT_EQ(values[0], 10.0L * i);
    // The expected value goes through the same text conversion as the field. A literal 0.00011
    // would be a double, which differs from the long double of the same text, and the exact
    // comparison would fail.
    EXPECT_EQ(values[2], text::numtext::textToNumber("0.00011"));
    EXPECT_LT(values[3], 3600);
    // Only the last row coincides with the end of the block, where the gauge books its figures. It
    // gets its own checks, and the continue keeps it from the ones below, which hold inside a
    // block.
    if (i + 1 == rows.size()) {
      // The block's last row shows the block booked, as the listing does:
      // the gauge's self-discharge and the error at the block's end.
      EXPECT_LT(values[4], 3600);
      EXPECT_GT(values[6], 0);
      continue;
    }
    // Within a block the gauge has not yet booked anything, and the error
    // is that of the run's start, where both models are full.
    EXPECT_EQ(values[4], 3600);
    EXPECT_EQ(values[5], 100);
    EXPECT_EQ(values[6], 0);
  }
}

// Rows at least a day apart over three days of the run, the last graph
// point's row always; from the second block on the error column holds the
// error of the last block end, which the report's figures agree with.
TEST_F(CliTest, TraceEveryThinsTheRowsAndKeepsTheLast) {
  // 433 blocks are just over three days: 3 × 86400 s is 259200 s and 433 × 600 s is 259800 s. That
  // gives three thinned intervals and a last point that does not fall on one of them.
  const fs::path trace = dir_ / "trace.csv";
  const fs::path report = dir_ / "r.json";
  const Outcome o = cli({"run", "--stop-after-blocks=433", "--trace=" + trace.string(),
                         "--trace-every=86400", "--report=" + report.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream in(readFile(trace));
  std::vector<std::vector<long double>> rows;
  std::string header;
  // Takes the header off the stream so that rows holds numbers only. Index 0 is therefore the
  // first data row here, unlike in the test above, where it is the header.
  std::getline(in, header);
  for (std::string line; std::getline(in, line);) {
    std::vector<long double> values;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');)
      values.push_back(text::numtext::textToNumber(field));
    rows.push_back(values);
  }
  // 433 blocks end at 259800 s: rows at 10, 86410, 172810, 259210 and the
  // last point at 259800.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0][0], 10);
  EXPECT_EQ(rows[1][0], 86410);
  EXPECT_EQ(rows[3][0], 259210);
  EXPECT_EQ(rows[4][0], 259800);
  // The gauge's figures are booked per block: at 86410 s, 10 s into block
  // 145, the gauge and the error are those of the end of block 144.
  EXPECT_GT(rows[1][6], 0);
  const nlohmann::json doc = nlohmann::json::parse(readFile(report));
  EXPECT_EQ(doc["blocks"], 433);
  // The last row holds the last block's error, in the trace's 15 digits.
  EXPECT_GE(doc["accuracy"]["max_abs_error_pct"].get<double>() * (1 + 1e-13),
            static_cast<double>(rows[4][6]));
}

// One complete run with both extra outputs. It checks the report's parts against each other and
// against standard output, so that a figure cannot say one thing in the listing and another in the
// file.
TEST_F(CliTest, ReportOfTheDefaultRun) {
  const fs::path report = dir_ / "report.json";
  const fs::path picture = dir_ / "accuracy.png";
  const Outcome o =
      cli({"run", "--report=" + report.string(), "--accuracy=" + picture.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json doc = nlohmann::json::parse(readFile(report));

  // The document is const, and reading an absent key of a const json object is not allowed by the
  // library. The type checks with ASSERT come first for that reason, before anything inside is
  // read.
  ASSERT_TRUE(doc["settings"].is_object());
  // The settings are kept as texts, the way they are typed, so "10" is compared and not the number
  // 10.
  EXPECT_EQ(doc["settings"]["inpsLoadDCbias"], "0.01");
  EXPECT_EQ(doc["settings"]["adcBits"], "10");
  EXPECT_EQ(doc["settings"]["M_ADC"], "1");
  // The offset the run read, not the one it learned.
  EXPECT_EQ(doc["settings"]["inpsOfs"], "0.401157");
  EXPECT_EQ(doc["settings"].size(),
            model::run::kRunSettings.size() + model::run::kGaugeHardwareSettings.size() + 2 +
                3);  // the two live check boxes, the three self-discharge boxes

  // The listing is the one on standard output.
  const std::vector<std::string> lines = o.lines();
  // The listing holds the 14 status lines without the offset, which the report keeps as
  // learned_offset. Putting its label in front must give the fifteenth line of the output again.
  ASSERT_TRUE(doc["listing"].is_array());
  ASSERT_EQ(doc["listing"].size(), 14u);
  for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(doc["listing"][i], lines[i]);
  EXPECT_EQ("inpsOfs: " + doc["learned_offset"].get<std::string>(), lines[14]);
  EXPECT_EQ(doc["end"], "empty");
  EXPECT_FALSE(doc.contains("error_message"));

  // These figures are numbers, in contrast to the texts of settings and learned_offset. The loop
  // gives the name with each failure, as the type check alone would not tell which one is missing.
  const nlohmann::json& a = doc["accuracy"];
  for (const char* name : {"max_abs_error_pct", "max_error_pct", "max_error_time_s",
                           "rms_error_pct", "mean_error_pct", "final_error_pct",
                           "true_empty_time_s", "learned_offset", "true_offset"})
    EXPECT_TRUE(a[name].is_number()) << name;
  // Null stands for an event that did not occur: in this run the gauge did not get to empty, while
  // the true cell did. A reader of the report has to expect null as well as a number here.
  EXPECT_TRUE(a["gauge_empty_time_s"].is_null());
  // The run ends with the block in which the cell became empty, so the time is the number of
  // blocks times 600 s.
  EXPECT_EQ(a["true_empty_time_s"], doc["blocks"].get<double>() * 600);
  // The final error from the listing's stored charge and estimate.
  const long double stored = text::numtext::textToNumber(lines[9].substr(25, lines[9].size() - 27));
  const long double estimate =
      text::numtext::textToNumber(lines[12].substr(25, lines[12].size() - 27));
  // The error is estimate minus stored charge as a percentage of the full 3600, so it is positive
  // when the gauge shows too much: an estimate 36 above the stored charge gives 1 %. The tolerance
  // is for the digits lost in the printed figures.
  EXPECT_NEAR(a["final_error_pct"].get<double>(),
              static_cast<double>((estimate - stored) / 3600 * 100), 1e-9);

  ASSERT_TRUE(doc["warnings"].is_array());
  // Exactly one warning is expected from the defaults, at 600 s, the end of the first block. The
  // kind is a fixed word for programs, while the text is only checked for being there, so its
  // wording can change.
  ASSERT_EQ(doc["warnings"].size(), 1u);
  EXPECT_EQ(doc["warnings"][0]["kind"], "below_one_step");
  EXPECT_EQ(doc["warnings"][0]["time_s"], 600);
  EXPECT_TRUE(doc["warnings"][0]["text"].is_string());

  // A PNG file starts with a byte that is not a letter, followed by the letters PNG, hence the
  // substring from position 1. The picture's content is not looked at here.
  const std::string png = readFile(picture);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

// The report is written although the run fails: status 1, the end named internal_error, the
// message and no learned offset. A script can therefore read the reason from the file as well as
// from the output.
TEST_F(CliTest, ReportOfARunEndedByAnError) {
  const fs::path report = dir_ / "report.json";
  const Outcome o = cli({"run", "inpsLoadMag=1", "inpsLoadDCbias=0", "--report=" + report.string()});
  EXPECT_EQ(o.status, 1);
  const nlohmann::json doc = nlohmann::json::parse(readFile(report));
  EXPECT_EQ(doc["end"], "internal_error");
  EXPECT_EQ(doc["error_message"], "internal error");
  EXPECT_TRUE(doc["learned_offset"].is_null());
  bool warned = false;
  // The whole list is searched, since other warnings may stand before or after the one wanted and
  // their order is not part of the check.
  for (const nlohmann::json& w : doc["warnings"]) warned |= w["kind"] == "internal_error";
  EXPECT_TRUE(warned);
}

// The input mixes what the reader has to pass over, a comment line, an empty line and one line
// ending in CR LF, with the seven points. The complete output is compared, so the search has to
// end after the same number of candidates as well.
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

  // No fit can have a largest error of −1 or less, so the search goes through all its candidates:
  // 531441 tested, against 1753 when a point is accepted. The result is a failure with status 1,
  // printed on standard output.
  const Outcome failed = cli({"fit", points.string(), "inpMaxApproxErr=-1"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out,
            "Approximation failed. Please decrease accuracy (increse max. error)\n"
            "tested: 531441\n");
}

// The refinement and the report come after, and beside, the specified
// result: standard output begins with the same lines as without them.
TEST_F(CliTest, FitReportAndRefinement) {
  // The same points as in the test above, so the first five lines are known and anything that
  // --refine or --report changed in them would show.
  const fs::path points = file("points.csv",
                               "45,25,80\n45,50,60\n45,100,30\n0,0,100\n"
                               "25,150,70\n25,100,78\n25,50,90\n");
  const fs::path report = dir_ / "report.json";
  const Outcome o = cli({"fit", points.string(), "--refine", "--report=" + report.string()});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  const std::string specified =
      "Approximation successfully done\n"
      "inpSelfDischarge: 0.423220635\n"
      "inpk: 0.06310565\n"
      "inpKb: 3400\n"
      "tested: 1753\n";
  // Only the beginning is compared, and with ASSERT, as the line numbers used below depend on it.
  // Five lines of result and four of refinement make the nine that follow.
  ASSERT_EQ(o.out.substr(0, specified.size()), specified);
  const std::vector<std::string> lines = o.lines();
  ASSERT_EQ(lines.size(), 9u) << o.out;
  EXPECT_EQ(lines[5].rfind("refined inpSelfDischarge: ", 0), 0u);
  EXPECT_EQ(lines[7].rfind("refined inpKb: ", 0), 0u);

  const nlohmann::json r = nlohmann::json::parse(readFile(report));
  EXPECT_EQ(r["result"], "passed");
  EXPECT_EQ(r["tested"], 1753);
  EXPECT_EQ(r["grid"]["point"], "accepted");
  EXPECT_EQ(r["grid"]["K"], "3400");
  EXPECT_EQ(r["grid"]["k"], "0.06310565");
  EXPECT_EQ(r["grid"]["ofs"], "0.423220635");
  // The accepted K lies on the edge of the range that was searched, and the report says which of
  // the three values do. One warning is expected along with it.
  EXPECT_EQ(r["grid"]["onEdge"], nlohmann::json::array({"K"}));
  ASSERT_EQ(r["warnings"].size(), 1u);
  // The file has seven points. The row 0,0,100 says only that nothing is lost in no time, so six
  // remain, and the first of them keeps its row number 1.
  ASSERT_EQ(r["points"].size(), 6u);  // the neutral row is left out
  EXPECT_EQ(r["points"][0]["row"], 1);
  EXPECT_EQ(r["points"][0]["percent"], 80.0);
  // The grid's worst error is the largest of the points' errors, and the
  // refinement's no larger; the printed refinement is the reported one.
  double worst = 0;
  // The errors have a sign, so the largest is found by magnitude. It is compared with the reported
  // one for equality, which works because the JSON numbers come back as the same doubles.
  for (const auto& row : r["points"])
    worst = std::max(worst, std::fabs(row["relativeError"].get<double>()));
  EXPECT_EQ(r["grid"]["worstError"].get<double>(), worst);
  EXPECT_LE(worst, 0.05);
  // The refinement starts from the grid's result, so it may equal it but not be worse. The printed
  // line is compared with the report's text, not its number, to make sure both were formatted
  // alike.
  EXPECT_LE(r["refined"]["worstError"].get<double>(), worst);
  EXPECT_EQ(lines[7], "refined inpKb: " + r["refined"]["K"].get<std::string>());

  // Without the options, the same output.
  EXPECT_EQ(cli({"fit", points.string()}).out, specified);
}

TEST_F(CliTest, FitReportOfAFailureNamesTheClosestPoint) {
  // Two points with a limit of 0.0001 that no candidate meets. The search then runs to its end,
  // and the report gives the best candidate seen, marked closest instead of accepted.
  const fs::path points = file("points.csv", "45,25,80\n25,100,78\n");
  const fs::path report = dir_ / "report.json";
  const Outcome o = cli({"fit", points.string(), "inpMaxApproxErr=0.0001",
                         "--report=" + report.string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "Approximation failed. Please decrease accuracy (increse max. error)\n"
            "tested: 531441\n");
  const nlohmann::json r = nlohmann::json::parse(readFile(report));
  EXPECT_EQ(r["result"], "failed");
  EXPECT_EQ(r["grid"]["point"], "closest");
  EXPECT_GT(r["grid"]["worstError"].get<double>(), 0.0001);
  // The refinement is in the report even though --refine was not given; the option decides only
  // whether it is printed.
  EXPECT_TRUE(r["refined"].is_object());
}

TEST_F(CliTest, ReportThatCannotBeWrittenFailsAndLeavesNoFile) {
  // The folder no/such does not exist. The tool must answer with status 2 and name the file, and
  // it must not create the folders on the way, which is why the check is for the upper one.
  const fs::path points = file("points.csv", "45,25,80\n");
  const Outcome o = cli({"fit", points.string(), "--report=" + (dir_ / "no/such/r.json").string()});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("r.json"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(CliTest, FitReadsHeadersSeparatorsAndAByteOrderMark) {
  const std::string expected =
      "Approximation successfully done\n"
      "inpSelfDischarge: 0.423220635\n"
      "inpk: 0.06310565\n"
      "inpKb: 3400\n"
      "tested: 1753\n";
  // The three contents hold the same points: commas under a header, semicolons with a byte order
  // mark and CR LF but no header, and tabs with both a mark and a header and no line break at the
  // end. The mark stands in a literal of its own because a hex escape takes in all hex digits that
  // follow, here the 45.
  const char* const files[] = {
      "temperature,days,percent\n45,25,80\n45,50,60\n45,100,30\n0,0,100\n"
      "25,150,70\n25,100,78\n25,50,90\n",
      "\xEF\xBB\xBF"
      "45;25;80\r\n45;50;60\r\n45;100;30\r\n0;0;100\r\n"
      "25;150;70\r\n25;100;78\r\n25;50;90\r\n",
      "\xEF\xBB\xBFT\tdays\t%\n45\t25\t80\n45\t50\t60\n45\t100\t30\n0\t0\t100\n"
      "25\t150\t70\n25\t100\t78\n25\t50\t90",
  };
  for (const char* content : files) {
    SCOPED_TRACE(content);
    // Each round writes under the same name, so the tool sees the new content at the old path. The
    // output does not name the file, and one expected text serves all three.
    const Outcome o = cli({"fit", file("points.csv", content).string()});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, expected);
  }
}

// One row of the table of bad inputs. The name in what becomes part of the test's name, so it has
// to be unique and made of letters, digits and underscores. A null pointer in the last two fields
// demands an empty stream, not an unchecked one.
struct BadInputCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  const char* lastOutLine;  // nullptr: nothing on standard output
  const char* errMentions;  // nullptr: nothing on standard error
};

// Adds a parameter to the common fixture, so each row of the table runs as a test of its own, with
// a folder of its own.
class CliBadInputTest : public CliTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(CliBadInputTest, ReportsTheProblem) {
  const BadInputCase& c = GetParam();
  // The parameter is const and shared, so the words are copied before the names starting with @
  // are replaced. They are needed because the table is built before any test has a folder and
  // cannot hold real paths.
  std::vector<std::string> args = c.args;
  for (std::string& a : args) {
    if (a == "@bad-cell") a = file("bad.csv", "45,25,80\n45,x5,60\n").string();
    if (a == "@too-many") {
      std::string lines;
      for (int i = 0; i < 21; ++i) lines += "0,0,100\n";
      a = file("many.csv", lines).string();
    }
    if (a == "@short-line") a = file("short.csv", "45,25\n").string();
    if (a == "@nul-cell")
      a = file("nul.csv", std::string("45,25,80\n\n45,5\0x\x1B,60\n", 21)).string();
    if (a == "@header-cell") a = file("header.csv", "T,d,%\n45,25,80\nT,d,%\n").string();
    if (a == "--profile=@bad-row")
      a = "--profile=" + file("log.csv", "time_s,current_mCA\n0,5\n1,x\n2,0\n").string();
    // The protocol itself is in order, so that the case that uses it can fail only through its
    // other argument.
    if (a == "--protocol=@good") a = "--protocol=" + file("ok.txt", "rest for 1 s\n").string();
    if (a == "--protocol=@bad-word")
      a = "--protocol=" + file("steps.txt", "rest for 1 h\ndischarge at 1 C fro 1 h\n").string();
    // The last five characters are compared and the last four replaced, so the equals sign stays:
    // --out=@png becomes --out= and the path. The length is tested first because size() − 5 would
    // wrap round for a shorter word.
    if (a.size() > 5 && a.compare(a.size() - 5, 5, "=@png") == 0)
      a.replace(a.size() - 4, 4, (dir_ / "out.png").string());
  }
  const Outcome o = cli(args);
  EXPECT_EQ(o.status, c.status);
  // Only the last line is compared, since a run that failed prints its listing before the error.
  // The list is asserted to be non-empty because back() must not be called on an empty vector.
  if (c.lastOutLine) {
    const std::vector<std::string> lines = o.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.lastOutLine);
  } else {
    EXPECT_EQ(o.out, "");
  }
  // The message must be a single line: the first line break has to be the last character. That
  // also rules out a usage text printed after the error.
  if (c.errMentions) {
    EXPECT_NE(o.err.find(c.errMentions), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
  } else {
    EXPECT_EQ(o.err, "");
  }
  // A command line that fails writes no picture, nor does a plot that ends
  // with an error.
  EXPECT_FALSE(fs::exists(dir_ / "out.png"));
}

// The rows follow one rule. What can be refused before the work begins gives status 2, nothing on
// standard output and one line on standard error; an error met while computing gives status 1, a
// last line starting with error: on standard output and an empty standard error. A new row has to
// fit one of the two. The function at the end turns what into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliBadInputTest,
    ::testing::Values(
        BadInputCase{"unknownName", {"run", "inpFoo=1"}, 2, nullptr, "inpFoo"},
        BadInputCase{"badProfileRow",
                     {"run", "--profile=@bad-row"},
                     2,
                     nullptr,
                     "log.csv: line 3, column 2 (current_mCA): 'x' is not a number"},
        BadInputCase{"badProtocolWord",
                     {"run", "--protocol=@bad-word"},
                     2,
                     nullptr,
                     "steps.txt: line 2, column 18, at 'fro'"},
        BadInputCase{"profileAndProtocol",
                     {"run", "--profile=a.csv", "--protocol=b.txt"},
                     2,
                     nullptr,
                     "exclude each other"},
        BadInputCase{"repeatAlone", {"run", "--repeat"}, 2, nullptr, "--repeat needs"},
        BadInputCase{"efficiencyBeyond100",
                     {"run", "--protocol=@good", "chargeEfficiencyPct=120"},
                     2,
                     nullptr,
                     "chargeEfficiencyPct lies from 0 to 100"},
        BadInputCase{"fitNameInRun", {"run", "inpApproxFocus=10"}, 2, nullptr, "inpApproxFocus"},
        BadInputCase{"checkBoxNotZeroOrOne", {"run", "M_ADC=yes"}, 2, nullptr, "M_ADC"},
        BadInputCase{"blockZero", {"run", "--stop-after-blocks=0"}, 2, nullptr, "stop-after"},
        BadInputCase{"unknownOption", {"run", "--fast"}, 2, nullptr, "--fast"},
        BadInputCase{"converterBitsOutOfRange", {"run", "adcBits=25"}, 2, nullptr, "1 to 24"},
        BadInputCase{"converterBitsNotWhole", {"run", "adcBits=8.5"}, 2, nullptr, "adcBits"},
        BadInputCase{"traceEveryWithoutTrace", {"run", "--trace-every=60"}, 2, nullptr, "--trace"},
        BadInputCase{"traceEveryNotPositive",
                     {"run", "--trace=t.csv", "--trace-every=0"},
                     2,
                     nullptr,
                     "SECONDS"},
        // An empty value is refused in the option's own words, never
        // taken from the next word; a value cannot be missing at the end,
        // nor a flag take one.
        BadInputCase{"emptyValueTakesNotTheNextWord",
                     {"run", "--trace=", "inpk=0.1"},
                     2,
                     nullptr,
                     "gaugelab-cli: malformed option '--trace=' (no file)"},
        BadInputCase{"valueMissingAtTheEnd",
                     {"run", "--max-days=1", "--trace"},
                     2,
                     nullptr,
                     "gaugelab-cli: --trace needs FILE.csv|-"},
        BadInputCase{"valueLeftOutBeforeAnOption",
                     {"run", "--trace", "--summary"},
                     2,
                     nullptr,
                     "gaugelab-cli: --trace needs FILE.csv|-"},
        BadInputCase{"flagWithAValue",
                     {"fit", "@too-many", "--refine=1"},
                     2,
                     nullptr,
                     "gaugelab-cli: unknown option '--refine=1' for fit"},
        BadInputCase{"valueTwiceInBothForms",
                     {"run", "--max-days=1", "--max-days", "2"},
                     2,
                     nullptr,
                     "gaugelab-cli: --max-days is given twice"},
        BadInputCase{"unknownCommand", {"plotx"}, 2, nullptr, "plotx"},
        BadInputCase{"noCommand", {}, 2, nullptr, "command"},
        BadInputCase{"missingPointsFile",
                     {"fit", "/nonexistent/points.csv"},
                     2,
                     nullptr,
                     "/nonexistent/points.csv"},
        BadInputCase{"tooManyPoints", {"fit", "@too-many"}, 2, nullptr, "line 21: more than 20"},
        BadInputCase{"shortLine", {"fit", "@short-line"}, 2, nullptr, "temperature,days,percent"},
        BadInputCase{"unwritableTrace",
                     {"run", "--trace=/nonexistent/t.csv"},
                     2,
                     nullptr,
                     "/nonexistent/t.csv"},
        // A text that is no number is named before anything runs: no
        // listing of the start state's zeros.
        BadInputCase{"notANumber",
                     {"run", "inpsTempMag=abc"},
                     2,
                     nullptr,
                     "inpsTempMag: 'abc' is not a valid floating point value"},
        BadInputCase{"notANumberAfterANumberTheRunCannotTake",
                     {"run", "inpsLoadPeriod=0", "inpsTempDC=abc"},
                     2,
                     nullptr,
                     "inpsTempDC: 'abc' is not a valid floating point value"},
        BadInputCase{"converterNotANumber",
                     {"run", "adcGainPct=1,5"},
                     2,
                     nullptr,
                     "adcGainPct: '1,5' is not a valid floating point value"},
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
                     2,
                     nullptr,
                     "inpk: '0,07' is not a valid floating point value"},
        BadInputCase{"badGridCell",
                     {"fit", "@bad-cell"},
                     1,
                     "error: line 2: 'x5' is not a valid floating point value",
                     nullptr},
        // A box that is no number is named before the points are read.
        BadInputCase{"boxNamedBeforeTheGrid",
                     {"fit", "@bad-cell", "inpApproxFocus=abc"},
                     2,
                     nullptr,
                     "gaugelab-cli: inpApproxFocus: 'abc' is not a valid floating point value"},
        BadInputCase{"fitBadSelfDischargeBox",
                     {"fit", "@too-many", "inpMaxApproxErr=0.1", "inpk=0,07"},
                     2,
                     nullptr,
                     "gaugelab-cli: inpk: '0,07' is not a valid floating point value"},
        BadInputCase{"fitEmptyBox",
                     {"fit", "/nonexistent/points.csv", "inpMaxApproxErr="},
                     2,
                     nullptr,
                     "gaugelab-cli: inpMaxApproxErr: '' is not a valid floating point value"},
        BadInputCase{"nulInAGridCell",
                     {"fit", "@nul-cell"},
                     1,
                     "error: line 3: '5\\0x\\x1B' is not a valid floating point value",
                     nullptr},
        BadInputCase{"secondHeaderIsAPoint",
                     {"fit", "@header-cell"},
                     1,
                     "error: line 3: '%' is not a valid floating point value",
                     nullptr},
        BadInputCase{"endlessLine", {"fit", "/dev/zero"}, 2, nullptr, "line 1 is too long"},

        BadInputCase{"plotUnknownName",
                     {"plot", "self-discharge", "--out=@png", "inpsOfs=1"},
                     2,
                     nullptr,
                     "inpsOfs"},
        BadInputCase{"plotUnknownKind", {"plot", "voltage", "--out=@png"}, 2, nullptr, "voltage"},
        BadInputCase{"plotWithoutOut", {"plot", "efficiency"}, 2, nullptr, "--out"},
        BadInputCase{"plotSizeZero",
                     {"plot", "self-discharge", "--out=@png", "--size=0x5"},
                     2,
                     nullptr,
                     "--size=0x5"},
        BadInputCase{"plotSizeNotNumbers",
                     {"plot", "efficiency", "--out=@png", "--size=abc"},
                     2,
                     nullptr,
                     "--size=abc"},
        BadInputCase{"plotSizeTooLarge",
                     {"plot", "efficiency", "--out=@png", "--size=8193x100"},
                     2,
                     nullptr,
                     "--size=8193x100"},
        BadInputCase{"plotUnwritable",
                     {"plot", "efficiency", "--out=/nonexistent/p.png"},
                     2,
                     nullptr,
                     "/nonexistent/p.png"},
        BadInputCase{
            "graphSizeZero", {"run", "--graph=@png", "--size=10x0"}, 2, nullptr, "--size=10x0"},
        BadInputCase{"sizeWithoutGraph", {"run", "--size=100x100"}, 2, nullptr, "--graph"},
        BadInputCase{"graphUnwritable",
                     {"run", "--graph=/nonexistent/g.png"},
                     2,
                     nullptr,
                     "/nonexistent/g.png"},
        // A box the plot reads that is no number is named before anything
        // is drawn.
        BadInputCase{"plotBadNumber",
                     {"plot", "self-discharge", "--out=@png", "inpk=0,07"},
                     2,
                     nullptr,
                     "gaugelab-cli: inpk: '0,07' is not a valid floating point value"},
        BadInputCase{"plotBadSpread",
                     {"plot", "self-discharge", "--out=@png", "inpKb=1", "inpSelDisSpread=wide"},
                     2,
                     nullptr,
                     "gaugelab-cli: inpSelDisSpread: 'wide' is not a valid floating point value"},
        BadInputCase{"plotEmptyTimeSpan",
                     {"plot", "efficiency", "--out=@png", "inpDischTime="},
                     2,
                     nullptr,
                     "gaugelab-cli: inpDischTime: '' is not a valid floating point value"},
        BadInputCase{"plotBadNumberBeforeAZeroTimeSpan",
                     {"plot", "self-discharge", "--out=@png", "inpDischTime=0", "inpKb=x"},
                     2,
                     nullptr,
                     "gaugelab-cli: inpKb: 'x' is not a valid floating point value"},
        BadInputCase{"plotZeroTimeSpan",
                     {"plot", "self-discharge", "--out=@png", "inpDischTime=0"},
                     1,
                     "error: Floating point division by zero",
                     nullptr},
        BadInputCase{"plotZeroTimeConstant",
                     {"plot", "self-discharge", "--out=@png", "inpKb=0"},
                     1,
                     "error: Invalid floating point operation",
                     nullptr}),
    [](const auto& info) { return std::string(info.param.what); });

// An option's value may follow as the next word: --NAME VALUE gives what
// --NAME=VALUE gives, output and files alike.
TEST_F(CliTest, OptionValuesMayFollowAfterASpace) {
  // The points are shared by both forms and lie outside their folders, so the path is the same
  // word in each command line.
  const fs::path points = file("points.csv", "45,25,80\n45,5,60\n25,30,95\n0,60,97\n");
  // A word, or an option and its value; @NAME is the file NAME in the
  // form's own folder.
  using Word = std::pair<std::string, std::string>;
  // In a pair with an empty second part the first is passed as it stands, which is how commands,
  // settings and flags without a value are written. An @ in front marks a file the tool is to
  // write.
  const struct Case {
    const char* what;
    std::vector<Word> words;
  } cases[] = {
      {"run",
       {{"run", ""},
        {"--stop-after-blocks", "2"},
        {"--trace", "@t.csv"},
        {"--trace-every", "600"},
        {"--report", "@r.json"},
        {"--graph", "@g.png"},
        {"--size", "300x100"},
        {"inpsTempDC=5", ""}}},
      {"plot", {{"plot", ""}, {"efficiency", ""}, {"--out", "@p.png"}, {"--size", "200x150"}}},
      {"fit",
       {{"fit", ""},
        {points.string(), ""},
        {"--report", "@f.json"},
        {"--picture", "@f.svg"},
        {"--refine", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcomes[2];
    std::vector<fs::path> written[2];
    // Index 0 holds the form with a space and index 1 the one with the equals sign, for the
    // outcomes as for the written files. Both forms run before anything is compared.
    for (int joined = 0; joined < 2; ++joined) {
      // Each form writes into a folder of its own. With one folder the second run would overwrite
      // the first one's files, and the comparison would be of a file with itself.
      const fs::path folder = dir_ / (joined ? "joined" : "spaced");
      fs::create_directories(folder);
      std::vector<std::string> args;
      for (const auto& [word, given] : c.words) {
        std::string value = given;
        // The path is recorded at the moment it is passed, in the order of the words, so entry i
        // in both lists is the same kind of file.
        if (!value.empty() && value.front() == '@') {
          written[joined].push_back(folder / value.substr(1));
          value = written[joined].back().string();
        }
        // A word without a value looks the same in both forms and is handled first; otherwise the
        // joined form would turn --refine into --refine=, an option with an empty value.
        if (value.empty()) {
          args.push_back(word);
        } else if (joined) {
          args.push_back(word + "=" + value);
        } else {
          args.push_back(word);
          args.push_back(value);
        }
      }
      outcomes[joined] = cli(args);
    }
    EXPECT_EQ(outcomes[0].status, outcomes[1].status) << outcomes[0].err << outcomes[1].err;
    EXPECT_EQ(outcomes[0].out, outcomes[1].out);
    EXPECT_EQ(outcomes[0].err, outcomes[1].err);
    ASSERT_EQ(written[0].size(), written[1].size());
    // The files are compared byte for byte, pictures and reports alike. Nothing in them may
    // therefore depend on the folder, the form of the command line or the time of the run. The
    // ASSERT comes first, as a missing file cannot be compared.
    for (std::size_t i = 0; i < written[0].size(); ++i) {
      ASSERT_TRUE(fs::exists(written[0][i])) << written[0][i];
      EXPECT_EQ(readFile(written[0][i]), readFile(written[1][i])) << written[0][i];
    }
  }
}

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

// Describes a plot twice: args for the tool, and mode, size and texts for plotInProcess. The two
// have to be kept in step by hand, so a NAME=TEXT in args needs its entry in texts, and a --size
// its width and height.
struct PlotCase {
  const char* what;
  std::vector<std::string> args;  // after "plot", without --out
  int mode;
  int width;
  int height;
  std::map<std::string, std::string> texts;
};

// Gives each PlotCase its own test and folder, as CliBadInputTest does for the bad inputs.
class CliPlotTest : public CliTest, public ::testing::WithParamInterface<PlotCase> {};

TEST_P(CliPlotTest, DrawsWhatThePlotWindowDraws) {
  const PlotCase& c = GetParam();
  const fs::path png = dir_ / "plot.png";
  std::vector<std::string> args{"plot"};
  // The output option is added last, after the case's own words. A successful plot prints nothing
  // at all, on either stream, so the picture is the only result to compare.
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back("--out=" + png.string());
  const Outcome o = cli(args);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  expectSamePicture(readPicture(png), plotInProcess(c.mode, c.width, c.height, c.texts));
}

// The first two rows give no size and so also fix the default of 696 × 480. The 1 × 1 picture
// makes sure that a plot far larger than its window is cut off and not refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliPlotTest,
    ::testing::Values(PlotCase{"selfDischargeDefaults", {"self-discharge"}, 0, 696, 480, {}},
                      PlotCase{"efficiencyDefaults", {"efficiency"}, 1, 696, 480, {}},
                      PlotCase{
                          "selfDischargeGivenBoxes",
                          {"self-discharge", "--size=320x240", "inpDischTime=30",
                           "inpSelDisSpread=0", "inpk=0.05", "inpKb=3000", "inpSelfDischarge=0.3"},
                          0,
                          320,
                          240,
                          {{"inpDischTime", "30"},
                           {"inpSelDisSpread", "0"},
                           {"inpk", "0.05"},
                           {"inpKb", "3000"},
                           {"inpSelfDischarge", "0.3"}}},
                      // The efficiency paint reads none of the self-discharge boxes, so
                      // a text there that is no number does not matter.
                      PlotCase{"efficiencyReadsNoBox",
                               {"efficiency", "--size=1000x300", "inpk=abc", "inpDischTime=1"},
                               1,
                               1000,
                               300,
                               {{"inpk", "abc"}, {"inpDischTime", "1"}}},
                      PlotCase{"smallestImage", {"self-discharge", "--size=1x1"}, 0, 1, 1, {}}),
    [](const auto& info) { return std::string(info.param.what); });

// The test above compares two pictures drawn by the same code and would not notice a change in
// both. Here fixed pixels of the default picture are checked instead, so a moved axis or a changed
// colour fails even if tool and library still agree.
TEST_F(CliTest, SelfDischargePlotLandmarks) {
  const fs::path png = dir_ / "sd.png";
  ASSERT_EQ(cli({"plot", "self-discharge", "--out=" + png.string()}).status, 0);
  const Picture p = readPicture(png);
  ASSERT_EQ(p.width, 696);
  ASSERT_EQ(p.height, 480);
  // The time axis at y = 430 from x = 50, up to the first label below it.
  for (int x = 50; x < 87; ++x) EXPECT_EQ(p.at(x, 430), raster::canvas::kWhite) << x;
  // The fraction axis at x = 50, above the axis and below the 0.9 grid line
  // (at y = 48), between the bottom and the 0.05 grid line (at y = 409).
  for (int y = 51; y < 69; ++y) EXPECT_EQ(p.at(50, y), raster::canvas::kWhite) << y;
  // The gaps in the ranges are deliberate: labels, grid lines and curves cross the axis there and
  // would cover the white.
  for (int y = 410; y <= 430; ++y) EXPECT_EQ(p.at(50, y), raster::canvas::kWhite) << y;
  // Every curve starts at a fraction of 1 at time 0; the last one drawn,
  // 70 °C, leaves its colour trunc(110 × 10000) there.
  EXPECT_EQ(p.at(50, 5), 0x10C8E0u);
}

// Fixed pixels for the efficiency plot, for the same reason as in the test before. The coordinates
// hold for the default size only, hence the two asserts on width and height.
TEST_F(CliTest, EfficiencyPlotLandmarks) {
  const fs::path png = dir_ / "eff.png";
  ASSERT_EQ(cli({"plot", "efficiency", "--out=" + png.string()}).status, 0);
  const Picture p = readPicture(png);
  ASSERT_EQ(p.width, 696);
  ASSERT_EQ(p.height, 480);
  // The −40 °C grid line covers the fraction axis in grey, all but the
  // corner on the time axis; only the curves' last points, at about −40 °C,
  // lie on it.
  for (int x = 50; x < 55; ++x) EXPECT_EQ(p.at(x, 430), raster::canvas::kWhite) << x;
  // The pixels that are not grey are counted, since the curves' ends may cover some of them. The
  // exact places would depend on rounding, while a limit of 11 still fails if the grid line is
  // missing.
  int notGrey = 0;
  for (int y = 50; y < 430; ++y) {
    EXPECT_NE(p.at(50, y), raster::canvas::kWhite) << y;
    notGrey += p.at(50, y) != raster::canvas::kGrey ? 1 : 0;
  }
  EXPECT_LE(notGrey, 11);
  // The 1 CA curve starts at 50 °C with an efficiency of 0.9, in
  // 0xFFFFFF − 10000 = 0xFFD8EF: in the file red 0xEF, green 0xD8, blue 0xFF.
  EXPECT_EQ(p.at(691, 48), 0xFFD8EFu);
}

TEST_F(CliTest, FailedPlotLeavesTheFileAlone) {
  // The file holds plain text, not a picture, so any attempt to write it, even an emptied file,
  // changes what is read back. The output may thus be opened only once the plot has succeeded.
  const fs::path png = file("old.png", "earlier picture");
  const Outcome o = cli({"plot", "self-discharge", "--out=" + png.string(), "inpKb=x"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "gaugelab-cli: inpKb: 'x' is not a valid floating point value\n");
  EXPECT_EQ(readFile(png), "earlier picture");
  // Nor does a plot that ends with the model's error.
  const Outcome failed = cli({"plot", "self-discharge", "--out=" + png.string(), "inpKb=0"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "error: Invalid floating point operation\n");
  EXPECT_EQ(readFile(png), "earlier picture");
}

// As PlotCase, it states one run twice: args and size for the tool, texts and stopAtBlock for the
// run in this process. stopAtBlock must equal the number in --stop-after-blocks, or the two graphs
// end at different points.
struct GraphCase {
  const char* what;
  std::vector<std::string> args;  // after "run", without --graph and --size
  const char* size;               // the --size option, or nullptr
  std::map<std::string, std::string, std::less<>> texts;
  int stopAtBlock;  // 0: never
  int width;
  int height;
  const char* error;    // the run's error, or nullptr
  bool plainRunAgrees;  // the same output without --graph
};

// Binds the common fixture to a GraphCase, one test for each.
class CliGraphTest : public CliTest, public ::testing::WithParamInterface<GraphCase> {};

TEST_P(CliGraphTest, DrawsWhatTheGraphWindowShows) {
  const GraphCase& c = GetParam();
  const fs::path png = dir_ / "graph.png";
  std::vector<std::string> args{"run"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  // The plain run comes first, with the same words but no picture. The option --graph is added
  // afterwards, so the two outputs differ only if drawing has an effect on the run.
  const Outcome plain = cli(args);
  args.push_back("--graph=" + png.string());
  if (c.size) args.push_back(c.size);
  const Outcome o = cli(args);
  // An error in the run gives status 1, but standard error stays empty: the message belongs to the
  // run's output, where it is the last line.
  EXPECT_EQ(o.status, c.error ? 1 : 0);
  EXPECT_EQ(o.err, "");
  const std::vector<std::string> lines = o.lines();
  ASSERT_FALSE(lines.empty());
  if (c.error) {
    EXPECT_EQ(lines.back(), std::string("error: ") + c.error);
  }
  if (c.plainRunAgrees)
    EXPECT_EQ(o.out, plain.out);
  else
    EXPECT_NE(o.out, plain.out);

  // The same run in this process, drawing on a canvas of the same size.
  model::engine::Model model;
  raster::canvas::ImageCanvas expected(c.width, c.height);
  TestHost host(model);
  // The host gets the address of the local canvas, which has to live until the run is over.
  // Without it the run would draw nothing, and the expected picture would be empty.
  host.graph = &expected;
  for (const auto& [name, text] : c.texts) host.texts[name] = text;
  // Stops the run in this process at the same block as the tool's option does. With 0 it goes on
  // until it ends by itself, here through the error of the case.
  host.pressStopAtPump(c.stopAtBlock);
  // Both ways out are checked: a run that returns must have no error expected, and one that throws
  // must carry exactly the expected text. EXPECT_STREQ accepts a null pointer, so an unexpected
  // exception is reported as a failure with its message.
  try {
    model::run::btnSimulClick(model, host);
    EXPECT_EQ(c.error, nullptr);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), c.error);
  }
  EXPECT_EQ(host.messages, std::vector<std::string>{});
  // This is reached after an error too. The tool is expected to save what had been drawn up to
  // then, and the local canvas holds the same unfinished picture.
  expectSamePicture(readPicture(png), expected);
}

// Rows without a size stand for the default of 1024 × 222. In each row the texts repeat the
// settings of the args, since the run in this process does not see the command line.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliGraphTest,
    ::testing::Values(
        GraphCase{
            "defaultSize", {"--stop-after-blocks=3"}, nullptr, {}, 3, 1024, 222, nullptr, true},
        // A time range shorter than the run: later points lie off the window.
        GraphCase{"givenSize",
                  {"--stop-after-blocks=2", "inpsDays=0.01"},
                  "--size=878x300",
                  {{"inpsDays", "0.01"}},
                  2,
                  878,
                  300,
                  nullptr,
                  true},
        // The axes are drawn before the current's scale divides by zero.
        GraphCase{"zeroLoad",
                  {"inpsLoadDCbias=0"},
                  nullptr,
                  {{"inpsLoadDCbias", "0"}},
                  0,
                  1024,
                  222,
                  "Floating point division by zero",
                  true},
        // A load so small that the trickle current lies beyond the 64-bit
        // range of pixels on its scale: the run ends at the first point,
        // after the temperature's pixel, whether or not the picture is
        // saved.
        GraphCase{"currentOffTheScale",
                  {"--stop-after-blocks=1", "inpsLoadDCbias=1e-20"},
                  nullptr,
                  {{"inpsLoadDCbias", "1e-20"}},
                  1,
                  1024,
                  222,
                  "Invalid floating point operation",
                  true}),
    [](const auto& info) { return std::string(info.param.what); });

// A picture's size never changes a result: a load so small that the
// trickle current's pixel lies beyond the 64-bit range on an 8192-pixel
// high graph, but not on the window's 222 pixels, runs as without a picture.
TEST_F(CliTest, PictureSizeDoesNotChangeTheRun) {
  const fs::path png = dir_ / "graph.png";
  // The list is kept apart so that both calls start from the same words. The first call has to
  // succeed, otherwise two equal failures would pass for an unchanged result.
  const std::vector<std::string> run{"run", "--stop-after-blocks=2", "inpsLoadDCbias=1e-17"};
  const Outcome plain = cli(run);
  ASSERT_EQ(plain.status, 0) << plain.out;
  std::vector<std::string> withPicture = run;
  withPicture.push_back("--graph=" + png.string());
  // A pixel is the current divided by the scale and multiplied by the height, so at 8192 pixels
  // the value is about 40 times that at 222. The load is chosen so that only the larger one leaves
  // the 64-bit range.
  withPicture.push_back("--size=1024x8192");
  const Outcome o = cli(withPicture);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, plain.out);
  // The picture is checked as well: it has the size asked for, and its time axis lies 30 pixels
  // above the bottom, as in the small graph.
  const Picture p = readPicture(png);
  EXPECT_EQ(p.width, 1024);
  EXPECT_EQ(p.height, 8192);
  // The picture has its axes; the points it cannot place are left out.
  EXPECT_EQ(p.at(500, 8192 - 30), raster::canvas::kWhite);
}

// Fixed pixels of the default graph. With a height of 222 the time axis lies at 222 − 30 = 192,
// and a point 186 pixels above it at 192 − 186 = 6, which is where the yellow of the stored charge
// is looked for.
TEST_F(CliTest, RunGraphLandmarks) {
  const fs::path png = dir_ / "graph.png";
  ASSERT_EQ(cli({"run", "--stop-after-blocks=3", "--graph=" + png.string()}).status, 0);
  const Picture p = readPicture(png);
  ASSERT_EQ(p.width, 1024);
  ASSERT_EQ(p.height, 222);
  // The time axis 30 pixels above the bottom, from x = 30 to the edge.
  for (int x = 30; x < 1024; ++x) EXPECT_EQ(p.at(x, 192), raster::canvas::kWhite) << x;
  // One pixel to the left of the axis must still be background, which fixes where it starts and
  // not only that it is there.
  EXPECT_EQ(p.at(29, 192), raster::canvas::kBlack);
  // A nearly full cell: the stored charge a hair below 3600 CA·s lands 186
  // of 187 pixels up, at the left edge of the time range.
  EXPECT_EQ(p.at(30, 6), raster::canvas::kYellow);
}

// The help is tested by its first lines and a few entries, so its wording can grow. The version is
// checked by its prefix only and needs no change with a new number. A further word after --version
// is refused.
TEST_F(CliTest, HelpAndVersion) {
  const Outcome help = cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage:\n  gaugelab-cli run [NAME=TEXT ...]", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("[--graph=FILE.png] [--accuracy=FILE.png] [--size=WxH]"),
            std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("adcBits=10"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("gaugelab-cli plot self-discharge|efficiency --out=FILE.png"),
            std::string::npos)
      << help.out;
  const Outcome version = cli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("gaugelab-cli ", 0), 0u) << version.out;
  EXPECT_EQ(cli({"--version", "run"}).status, 2);
}

// Goes through the table of settings itself, so a setting added there without a line in the help
// fails here without a change to the test.
TEST_F(CliTest, HelpShowsEverySettingWithItsDefaultUnitAndMeaning) {
  const std::string help = cli({"--help"}).out;
  for (const model::settings::Setting& c : model::settings::kSettings) {
    // The efficiency group's boxes are shown in the window only, and the
    // dialog's test field is the dialog's own.
    if (c.use == model::settings::Use::Display || c.use == model::settings::Use::FitProbe) continue;
    SCOPED_TRACE(std::string(c.name));
    // Builds the beginning of the help line: four spaces, the name, an equals sign and the
    // default, as in "    adcBits=10". The spaces keep a mention of the setting in an example or a
    // sentence from being taken for its entry.
    std::string start(4, ' ');
    start.append(c.name).append("=").append(c.defaultText);
    const std::size_t at = help.find(start);
    ASSERT_NE(at, std::string::npos) << help;
    // Cuts out this one line, so the unit and the meaning are found only if they stand beside
    // their own setting and not somewhere else in the help.
    const std::string line = help.substr(at, help.find('\n', at) - at);
    if (!c.unit.empty()) {
      const std::string unit = std::string("[").append(c.unit).append("]");
      EXPECT_NE(line.find(unit), std::string::npos) << line;
    }
    EXPECT_NE(line.find(c.meaning), std::string::npos) << line;
  }
}

// The full help is fetched once as the reference. A case without a text in notShown has to print
// exactly that, and one with such a text only its own command's part.
TEST_F(CliTest, EveryWayToAskForHelpShowsIt) {
  const std::string all = cli({"--help"}).out;
  const struct Case {
    std::vector<std::string> args;
    const char* shows;     // a line of the part asked for
    const char* notShown;  // a line of another part, or nullptr
  } cases[] = {
      {{"-h"}, "fit: the approximation dialog", nullptr},
      {{"help"}, "plot: the self-discharge", nullptr},
      {{"run", "--help"}, "  --stop-after-blocks=N", "fit: the approximation dialog"},
      {{"run", "inpk=0.1", "-h"}, "run: one recharge/discharge run", "plot: the self-discharge"},
      {{"plot", "--help"}, "plot: the self-discharge", "run: one recharge/discharge run"},
      {{"fit", "--help"}, "    inpApproxFocus=", "run: one recharge/discharge run"},
      {{"help", "fit"}, "fit: the approximation dialog", "plot: the self-discharge"},
      // One command's help shows that command's usage and examples only.
      {{"help", "run"}, "gaugelab-cli run --profile=day.csv", "gaugelab-cli plot"},
      {{"help", "run"}, "  Examples:\n    gaugelab-cli run ", "gaugelab-cli fit"},
      {{"help", "plot"}, "    gaugelab-cli plot efficiency --out=eff.png", "gaugelab-cli run"},
      {{"fit", "--help"}, "    gaugelab-cli fit points.csv\n", "gaugelab-cli study"},
  };
  for (const Case& c : cases) {
    // Several rows have the same command, so the trace adds the second word if there is one. The
    // rest of the words is left out.
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const Outcome o = cli(c.args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.rfind("Usage:\n", 0), 0u);
    EXPECT_NE(o.out.find(c.shows), std::string::npos) << o.out;
    if (c.notShown) {
      // Without a text that must be absent, the request was for everything, and the output has to
      // be the same as that of --help, to the last character.
      EXPECT_EQ(o.out.find(c.notShown), std::string::npos) << o.out;
    } else {
      EXPECT_EQ(o.out, all);
    }
  }
  // No command is a mistake, not a request for help: status 2, one line on standard error pointing
  // to --help, and not the help itself.
  const Outcome none = cli({});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "gaugelab-cli: no command given (see gaugelab-cli --help)\n");
  EXPECT_EQ(cli({"help", "walk"}).status, 2);
  // study reads its own command line; its help comes all three ways too.
  const Outcome study = cli({"study", "--help"});
  EXPECT_EQ(study.status, 0);
  EXPECT_EQ(study.out.rfind("study: many runs", 0), 0u) << study.out;
  EXPECT_NE(study.out.find("  Examples:\n    gaugelab-cli study --vary "), std::string::npos)
      << study.out;
  EXPECT_EQ(study.out.find("gaugelab-cli run"), std::string::npos) << study.out;
  // The help for study is one text whichever way it is asked for, even after the word merge. It is
  // also contained unchanged in the full help, so the two cannot drift apart.
  EXPECT_EQ(cli({"study", "merge", "-h"}).out, study.out);
  EXPECT_EQ(cli({"help", "study"}).out, study.out);
  EXPECT_NE(all.find(study.out), std::string::npos) << "--help shows study's help as well";
}

// --session: a session's texts act as the same NAME=TEXT on the command
// line, one given there wins, and a bad file fails as in the desktop program.
class CliSessionTest : public CliTest {
 protected:
  // Writes the session with the library's own writer, so the tests use the format of the moment
  // and do not spell out JSON. For files that must be wrong, the tests write the content
  // themselves.
  fs::path sessionFile(const std::string& name, const formats::session::Session& s) const {
    const fs::path path = dir_ / name;
    formats::session::write(path.string(), s);
    return path;
  }
};

TEST_F(CliSessionTest, RunTakesTheSessionsSettingsAndTheCommandLineOverridesThem) {
  // Starts from a complete session and changes single entries, so each difference in the output
  // comes from one of the lines below.
  formats::session::Session s = formats::session::defaults();
  s[model::settings::Key::inpsLoadDCbias] = "40";
  s[model::settings::Key::inpsTempDC] = "30";
  s[model::settings::Key::M_ADC] = "0";
  s[model::settings::Key::inpSelfDischarge] = "0.5";
  s[model::settings::Key::inpApproxFocus] = "not for a run";  // a box the run does not read
  const fs::path path = sessionFile("run.json", s);
  // inpsTempDC is in both places, 30 in the session and 20 on the command line. The spelled-out
  // run below has 20 only, so equal outputs prove that the command line wins.
  const Outcome withSession =
      cli({"run", "--session=" + path.string(), "inpsTempDC=20", "--stop-after-blocks=3"});
  const Outcome spelledOut = cli({"run", "inpsLoadDCbias=40", "inpsTempDC=20", "M_ADC=0",
                                  "inpSelfDischarge=0.5", "--stop-after-blocks=3"});
  const Outcome defaults = cli({"run", "inpsTempDC=20", "--stop-after-blocks=3"});
  EXPECT_EQ(withSession.status, 0) << withSession.err;
  EXPECT_EQ(withSession.err, "");
  EXPECT_EQ(withSession.out, spelledOut.out);
  EXPECT_EQ(withSession.status, spelledOut.status);
  // Equality alone would also hold if the settings had no effect at all. The run with the defaults
  // has to differ, which shows that the session's texts were really used. The other session tests
  // end with the same kind of check.
  EXPECT_NE(withSession.out, defaults.out);
}

TEST_F(CliSessionTest, RunTakesTheSessionsLoadProfileAndItsSettings) {
  const fs::path profile = file("drive.csv", "time_s,current_A\n0,-0.5\n3600,0.8\n7200,0\n");
  formats::session::Session s = formats::session::defaults();
  // The kind of stimulus and its path are separate entries, and the file stays outside the
  // session: only its path is stored. The texts "1" and "90" stand for --charge-positive and
  // chargeEfficiencyPct=90 in the spelled-out run.
  s[formats::session::Other::stimulus] = "profile";
  s[formats::session::Other::stimulusPath] = profile.string();
  s[formats::session::Other::capacityAh] = "2";
  s[formats::session::Other::chargePositive] = "1";
  s[formats::session::Other::chargeEfficiencyPct] = "90";
  const fs::path path = sessionFile("drive.json", s);
  const Outcome withSession = cli({"run", "--session=" + path.string()});
  const Outcome spelledOut = cli({"run", "--profile=" + profile.string(), "capacity_Ah=2",
                                  "--charge-positive", "chargeEfficiencyPct=90"});
  EXPECT_EQ(withSession.status, spelledOut.status);
  EXPECT_EQ(withSession.out, spelledOut.out);
  // The same file without the sign and the efficiency must give another output, otherwise the two
  // entries could be lost unnoticed.
  EXPECT_NE(withSession.out, cli({"run", "--profile=" + profile.string(), "capacity_Ah=2"}).out);
  // The command line's file wins; the session's settings stay.
  const fs::path other = file("other.csv", "time_s,current_A\n0,0.3\n3600,0\n");
  EXPECT_EQ(cli({"run", "--session=" + path.string(), "--profile=" + other.string()}).out,
            cli({"run", "--profile=" + other.string(), "capacity_Ah=2", "--charge-positive",
                 "chargeEfficiencyPct=90"})
                .out);
}

// The import choices the desktop keeps (the columns picked, the sign
// forced to discharge positive) act as --columns and --discharge-positive.
TEST_F(CliSessionTest, RunTakesTheSessionsImportChoices) {
  const fs::path profile = file(
      "cycler.csv", "Test_Time(s),Current(A),Temperature(C)\n0,0.5,25\n3600,-0.8,30\n7200,0,30\n");
  formats::session::Session s = formats::session::defaults();
  s[formats::session::Other::stimulus] = "profile";
  s[formats::session::Other::stimulusPath] = profile.string();
  s[formats::session::Other::capacityAh] = "2";
  s[formats::session::Other::dischargePositive] = "1";
  // The columns are picked by their number, counted from 1: the time is the first and the current
  // the second. The third column, with temperatures, is not among those picked.
  s[formats::session::Other::profileColumns] = "time_s=1,current_A=2";
  const fs::path path = sessionFile("cycler.json", s);
  const Outcome withSession = cli({"run", "--session=" + path.string()});
  const Outcome spelledOut = cli({"run", "--profile=" + profile.string(), "capacity_Ah=2",
                                  "--discharge-positive", "--columns=time_s=1,current_A=2"});
  EXPECT_EQ(withSession.status, 0) << withSession.err;
  EXPECT_EQ(withSession.out, spelledOut.out);
  EXPECT_NE(withSession.out, cli({"run", "--profile=" + profile.string(), "capacity_Ah=2"}).out);
}

TEST_F(CliSessionTest, PlotTakesTheSessionsBoxes) {
  formats::session::Session s = formats::session::defaults();
  s[model::settings::Key::inpDischTime] = "50";
  s[model::settings::Key::inpk] = "0.09";
  const fs::path path = sessionFile("plot.json", s);
  // Three pictures: a with the session, b with the same texts spelled out, c with neither.
  // inpKb=3000 is in all three, so it plays no part in the difference between a and c.
  const fs::path a = dir_ / "a.png", b = dir_ / "b.png", c = dir_ / "c.png";
  EXPECT_EQ(cli({"plot", "self-discharge", "--out=" + a.string(), "--session=" + path.string(),
                 "inpKb=3000"})
                .status,
            0);
  EXPECT_EQ(cli({"plot", "self-discharge", "--out=" + b.string(), "inpDischTime=50", "inpk=0.09",
                 "inpKb=3000"})
                .status,
            0);
  EXPECT_EQ(cli({"plot", "self-discharge", "--out=" + c.string(), "inpKb=3000"}).status, 0);
  // The files are compared as bytes, without decoding, so the same picture must also give the same
  // PNG data.
  EXPECT_EQ(readFile(a), readFile(b));
  EXPECT_NE(readFile(a), readFile(c));
}

TEST_F(CliSessionTest, FitWithoutPointsFitsTheSessionsGrid) {
  formats::session::Session s = formats::session::defaults();
  // Changes one row and the error limit, so neither the points nor the boxes can come from the
  // defaults unnoticed.
  s.points[6] = {"25", "50", "91"};
  s[model::settings::Key::inpMaxApproxErr] = "0.08";
  const fs::path path = sessionFile("fit.json", s);
  // Writes the session's rows in the form of a points file, temperature, days and percent with a
  // line break each, so that the fit reads the same numbers from the file as from the session.
  std::string csv;
  for (const formats::session::PointRow& row : s.points)
    csv += row[0] + "," + row[1] + "," + row[2] + "\n";
  const fs::path points = file("points.csv", csv);

  const Outcome fromSession =
      cli({"fit", "--session=" + path.string(), "inpApproxAccuracy=2", "--refine"});
  const Outcome fromFile =
      cli({"fit", points.string(), "inpMaxApproxErr=0.08", "inpApproxAccuracy=2", "--refine"});
  EXPECT_EQ(fromSession.status, fromFile.status);
  EXPECT_EQ(fromSession.out, fromFile.out);
  EXPECT_NE(fromSession.out, cli({"fit", points.string(), "inpApproxAccuracy=2", "--refine"}).out);

  // A points file beside the session: its points, the session's boxes.
  const fs::path other = file("other.csv", "45,25,80\n");
  EXPECT_EQ(cli({"fit", other.string(), "--session=" + path.string(), "inpApproxAccuracy=2"}).out,
            cli({"fit", other.string(), "inpMaxApproxErr=0.08", "inpApproxAccuracy=2"}).out);

  // A cell that does not convert is named by its row.
  s.points[2][1] = "ten";
  const Outcome bad = cli({"fit", "--session=" + sessionFile("bad.json", s).string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "error: points row 3: 'ten' is not a valid floating point value\n");
}

TEST_F(CliSessionTest, BadSessionFilesFailWithTheDesktopsMessage) {
  nlohmann::json newer =
      nlohmann::json::parse(formats::session::toJson(formats::session::defaults()));
  // Two documents that are valid JSON and complete but for one entry: a version above the current
  // one, and a number where a text belongs. They get past the parser and must be caught by the
  // checks behind it.
  newer["version"] = 2;
  nlohmann::json wrongType =
      nlohmann::json::parse(formats::session::toJson(formats::session::defaults()));
  wrongType["settings"]["M_ADC"] = 1;
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"text.json", "not json"},
      {"cut.json", formats::session::toJson(formats::session::defaults()).substr(0, 100)},
      {"foreign.json", "{\"a\": 1}"},
      {"newer.json", newer.dump()},
      {"type.json", wrongType.dump()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = file(c.name, c.content);
    // The expected message is taken from reading the same file in this process and not written out
    // here. The tool must pass it on unchanged, behind its own introduction.
    std::string message;
    try {
      formats::session::read(path.string());
    } catch (const formats::session::ReadError& e) {
      message = e.what();
    }
    // An empty message means that the file was read without an error, so the case would test
    // nothing.
    ASSERT_FALSE(message.empty());
    // All three commands that take a session must refuse it in the same words, with status 2 and
    // nothing on standard output. The plot's picture is checked after the loop and must not exist.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"run", "--session=" + path.string()},
          {"plot", "efficiency", "--out=" + (dir_ / "p.png").string(),
           "--session=" + path.string()},
          {"fit", "--session=" + path.string()}}) {
      const Outcome o = cli(args);
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, "gaugelab-cli: cannot open the session " + message + "\n");
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "p.png"));
  // A file that does not exist is checked apart from the loop, which needs a file with content.
  // Only a part of the message is compared.
  const Outcome missing = cli({"fit", "--session=" + (dir_ / "none.json").string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("none.json: cannot be read"), std::string::npos) << missing.err;
}

TEST_F(CliSessionTest, UnknownEntriesAreNamedAndTheCommandGoesOn) {
  nlohmann::json file =
      nlohmann::json::parse(formats::session::toJson(formats::session::defaults()));
  // One entry too many and one missing: the first must be named as unknown, the second as filled
  // with its default. Neither stops the command, unlike the files in the test above.
  file["settings"]["inpFromTheFuture"] = "1";
  file["settings"].erase("inpk");
  const fs::path path = dir_ / "newer.json";
  // The stream is a temporary, so it is closed, and the text written out, at the end of this
  // statement. A named stream still open when the tool starts might leave it an incomplete file.
  std::ofstream(path) << file.dump();
  const Outcome o = cli(
      {"plot", "efficiency", "--out=" + (dir_ / "p.png").string(), "--session=" + path.string()});
  // Status 0 together with text on standard error: these are remarks, not errors. A script has to
  // go by the status and not by whether standard error is empty.
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.err.find("settings.inpFromTheFuture"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("set to the defaults: settings.inpk"), std::string::npos) << o.err;
  EXPECT_TRUE(fs::exists(dir_ / "p.png"));
}

TEST_F(CliSessionTest, SessionTextsAreCheckedAsCommandLineTexts) {
  formats::session::Session s = formats::session::defaults();
  // The converter takes 1 to 24 bits, so 40 is a valid number outside the range. A session can
  // hold it, and it is up to the command to refuse it.
  s[model::settings::Key::adcBits] = "40";
  const fs::path path = sessionFile("bits.json", s);
  const Outcome refused = cli({"run", "--session=" + path.string()});
  EXPECT_EQ(refused.status, 2);
  // The whole message is compared with the one for the same text on the command line, so the
  // session gets no wording of its own.
  EXPECT_EQ(refused.err, cli({"run", "adcBits=40"}).err);
  // Naming the same session twice is refused, even though both words are identical, as with any
  // other option given twice. Below, a fit with neither points nor a session has to mention the
  // session as a way to supply them.
  EXPECT_EQ(cli({"run", "--session=" + path.string(), "--session=" + path.string()}).status, 2);
  const Outcome noPoints = cli({"fit", "--refine"});
  EXPECT_EQ(noPoints.status, 2);
  EXPECT_NE(noPoints.err.find("fit --session=FILE.json"), std::string::npos) << noPoints.err;
}

}  // namespace
