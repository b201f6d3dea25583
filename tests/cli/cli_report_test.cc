// The report pictures and the HTML report through the real tool: SVG read
// back as XML for its axis titles, units and legend; the time axis's unit
// for a short, a medium and a long run; PNG decoded for its background and
// curve colours; the HTML page opened for its sections and checked for
// anything outside the file.

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/report/report_plot.h"
#include "png_decode.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using testing_support::linesOf;
using testing_support::Outcome;
using testing_support::readFile;

// The text of every <text> element of an SVG document, which must parse as
// XML.
std::vector<std::string> svgTexts(const std::string& svg) {
  xmlDocPtr doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "picture.svg", nullptr,
                                XML_PARSE_NONET);
  if (doc == nullptr) {
    ADD_FAILURE() << "the SVG is not well-formed XML";
    return {};
  }
  std::vector<std::string> texts;
  const auto walk = [&](auto& self, xmlNodePtr node) -> void {
    for (; node != nullptr; node = node->next) {
      if (node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST "text") == 0) {
        xmlChar* content = xmlNodeGetContent(node);
        texts.emplace_back(reinterpret_cast<const char*>(content));
        xmlFree(content);
      }
      self(self, node->children);
    }
  };
  xmlNodePtr root = xmlDocGetRootElement(doc);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(root->name)), "svg");
  walk(walk, root);
  xmlFreeDoc(doc);
  return texts;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class CliReportTest : public ::testing::Test {
 protected:
  Outcome cli(std::vector<std::string> args) const {
    args.insert(args.begin(), GAUGELAB_CLI);
    const Outcome o = testing_support::runProgram(args, dir_ / "stdout", dir_ / "stderr");
    if (!o.started) ADD_FAILURE() << "cannot start " << GAUGELAB_CLI;
    return o;
  }
  fs::path file(const std::string& name, const std::string& content) const {
    return folder_.file(name, content);
  }

  testing_support::TempFolder folder_{"gaugelab-cli-report"};
  const fs::path dir_ = folder_.path();
};

// The time axis counts in the unit that fits the run, and every axis and
// legend says what it shows and in which unit, in both pictures.
TEST_F(CliReportTest, TimeAxisFitsTheRunAndAxesNameTheirUnits) {
  struct Case {
    const char* protocol;  // none: the default run, about 82 days
    const char* timeTitle;
  };
  const Case cases[] = {
      {"discharge at 0.2 C for 10 min\n", "time [min]"},
      {"discharge at 0.1 C for 5 h\n", "time [h]"},
      {nullptr, "time [d]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeTitle);
    std::vector<std::string> args{"run", "--accuracy=" + (dir_ / "acc.svg").string(),
                                  "--graph-report=" + (dir_ / "graph.svg").string()};
    if (c.protocol) args.push_back("--protocol=" + file("steps.txt", c.protocol).string());
    const Outcome o = cli(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> accuracy = svgTexts(readFile(dir_ / "acc.svg"));
    EXPECT_TRUE(contains(accuracy, c.timeTitle));
    for (const char* text : {"state of charge [%]", "error [percentage points]", "true cell",
                             "gauge", "error = gauge − true"})
      EXPECT_TRUE(contains(accuracy, text)) << text;
    const std::vector<std::string> graph = svgTexts(readFile(dir_ / "graph.svg"));
    EXPECT_TRUE(contains(graph, c.timeTitle));
    for (const char* text : {"state of charge [%]", "current [CA]", "temperature [°C]", "true cell",
                             "gauge", "current", "temperature"})
      EXPECT_TRUE(contains(graph, text)) << text;
    // No setting's key as a caption: the title says what was run in words.
    for (const std::string& t : graph) EXPECT_EQ(t.find("inps"), std::string::npos) << t;
    // Thinned to the drawing's resolution, also where the true cell is
    // drawn at every second of 82 days.
    EXPECT_LT(fs::file_size(dir_ / "acc.svg"), 1'000'000u);
    EXPECT_LT(fs::file_size(dir_ / "graph.svg"), 1'000'000u);
  }
}

// The most points of any <polyline> stroked in `colour` ("#1f77b4").
std::size_t longestLine(const std::string& svg, const std::string& colour) {
  xmlDocPtr doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "picture.svg", nullptr,
                                XML_PARSE_NONET | XML_PARSE_HUGE);
  if (doc == nullptr) {
    ADD_FAILURE() << "the SVG is not well-formed XML";
    return 0;
  }
  std::size_t longest = 0;
  const auto walk = [&](auto& self, xmlNodePtr node) -> void {
    for (; node != nullptr; node = node->next) {
      if (node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST "polyline") == 0) {
        xmlChar* stroke = xmlGetProp(node, BAD_CAST "stroke");
        xmlChar* points = xmlGetProp(node, BAD_CAST "points");
        if (stroke && points && colour == reinterpret_cast<const char*>(stroke)) {
          const std::string text(reinterpret_cast<const char*>(points));
          longest = std::max<std::size_t>(longest, std::count(text.begin(), text.end(), ',') + 0u);
        }
        xmlFree(stroke);
        xmlFree(points);
      }
      self(self, node->children);
    }
  };
  walk(walk, xmlDocGetRootElement(doc));
  xmlFreeDoc(doc);
  return longest;
}

// The true cell is drawn at every simulated second, not only where the
// gauge reports (once a block): a 10-minute discharge has a single block
// end, yet its true-cell line in both pictures has a point per second,
// while the gauge's stays a step at its reports.
TEST_F(CliReportTest, TrueCellIsDrawnEverySecondTheGaugeAtItsReports) {
  const Outcome o =
      cli({"run", "--size=1200x700", "--accuracy=" + (dir_ / "acc.svg").string(),
           "--graph-report=" + (dir_ / "graph.svg").string(),
           "--protocol=" + file("steps.txt", "discharge at 0.2 C for 10 min\n").string()});
  ASSERT_EQ(o.status, 0) << o.err;
  const report::report_plot::Style style = report::report_plot::paperStyle();
  const auto hex = [](raster::picture::Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround(c.r * 255)),
                  static_cast<int>(std::lround(c.g * 255)),
                  static_cast<int>(std::lround(c.b * 255)));
    return std::string(text);
  };
  for (const char* name : {"acc.svg", "graph.svg"}) {
    SCOPED_TRACE(name);
    const std::string svg = readFile(dir_ / name);
    EXPECT_GE(longestLine(svg, hex(style.trueCell)), 590u);
    EXPECT_LE(longestLine(svg, hex(style.gauge)), 4u);
  }
}

TEST_F(CliReportTest, TitleNamesTheChangedSettingsInWords) {
  const Outcome o = cli({"run", "--stop-after-blocks=3", "inpsTempDC=30",
                         "--accuracy=" + (dir_ / "acc.svg").string()});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> texts = svgTexts(readFile(dir_ / "acc.svg"));
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], "Gauge accuracy: built-in load and temperature; mean temperature 30 °C");
}

// White paper by default, black with --dark; the curves in their colours.
TEST_F(CliReportTest, PngShowsTheCurvesOnItsBackground) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "paper");
    const report::report_plot::Style style = report::report_plot::styleFor(dark);
    std::vector<std::string> args{"run", "--max-days=3", "--size=900x600",
                                  "--accuracy=" + (dir_ / "acc.png").string(),
                                  "--graph-report=" + (dir_ / "graph.png").string()};
    if (dark) args.push_back("--dark");
    const Outcome o = cli(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const auto colourOf = [](raster::picture::Rgb c) {
      return static_cast<raster::canvas::Colour>(std::lround(c.r * 255)) |
             static_cast<raster::canvas::Colour>(std::lround(c.g * 255)) << 8 |
             static_cast<raster::canvas::Colour>(std::lround(c.b * 255)) << 16;
    };
    for (const char* name : {"acc.png", "graph.png"}) {
      const std::string bytes = readFile(dir_ / name);
      const pngtest::DecodedPng png = pngtest::decodePng(bytes.data(), bytes.size());
      EXPECT_EQ(png.width, 900);
      EXPECT_EQ(png.height, 600);
      const std::multiset<raster::canvas::Colour> colours(png.pixels.begin(), png.pixels.end());
      EXPECT_EQ(png.pixels[0], colourOf(style.background)) << name;
      // Most of the picture is background.
      EXPECT_GT(colours.count(colourOf(style.background)), png.pixels.size() / 2) << name;
      EXPECT_GT(colours.count(colourOf(style.trueCell)), 50u) << name;
      EXPECT_GT(colours.count(colourOf(style.gauge)), 50u) << name;
    }
  }
}

TEST_F(CliReportTest, PdfByItsExtension) {
  const Outcome o =
      cli({"run", "--stop-after-blocks=3", "--accuracy=" + (dir_ / "a.PDF").string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(readFile(dir_ / "a.PDF").substr(0, 5), "%PDF-");
}

// The page holds every section, the pictures inline, and refers to nothing
// outside itself.
TEST_F(CliReportTest, HtmlReportIsWholeAndSelfContained) {
  // A large current through a big sense resistor clips the converter.
  const fs::path steps = file("steps.txt", "discharge at 2 C for 20 min\nrest for 20 min\n");
  const Outcome o = cli({"run", "--protocol=" + steps.string(), "inpsRsense=1",
                         "--html=" + (dir_ / "run.html").string()});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string html = readFile(dir_ / "run.html");
  for (const char* outside : {"http:", "https:", "src=", "href=", "@import", "url("})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;

  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), "run.html", "utf-8",
                                  HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  ASSERT_NE(doc, nullptr);
  std::set<std::string> ids;
  int svgs = 0;
  std::string text;
  const auto walk = [&](auto& self, xmlNodePtr node) -> void {
    for (; node != nullptr; node = node->next) {
      if (node->type == XML_ELEMENT_NODE) {
        if (xmlChar* id = xmlGetProp(node, BAD_CAST "id")) {
          ids.insert(reinterpret_cast<const char*>(id));
          xmlFree(id);
        }
        // A picture's own clips are nested viewports: count the outer ones.
        if (xmlStrcasecmp(node->name, BAD_CAST "svg") == 0 &&
            xmlStrcasecmp(node->parent->name, BAD_CAST "svg") != 0)
          ++svgs;
      }
      if (node->type == XML_TEXT_NODE) text += reinterpret_cast<const char*>(node->content);
      self(self, node->children);
    }
  };
  walk(walk, xmlDocGetRootElement(doc));
  xmlFreeDoc(doc);
  for (const char* id :
       {"run", "stimulus", "settings", "accuracy", "warnings", "pictures", "listing"})
    EXPECT_TRUE(ids.count(id)) << id;
  EXPECT_EQ(svgs, 2);
  EXPECT_NE(html.find("@media print"), std::string::npos);
  // The stimulus by its file, rows, span and hash.
  EXPECT_NE(text.find("steps.txt"), std::string::npos);
  EXPECT_NE(text.find("2 steps, 40 min"), std::string::npos) << text;
  EXPECT_NE(text.find("SHA-256"), std::string::npos);
  // The clipping warning says what to try: the sense resistor that avoids it.
  EXPECT_NE(text.find("full-scale current of 1 CA"), std::string::npos) << text;
  EXPECT_NE(text.find("a sense resistor below 0.49 V/CA"), std::string::npos) << text;
  // The listing as the tool printed it.
  const std::vector<std::string> listing = linesOf(readFile(dir_ / "stdout"));
  ASSERT_GT(listing.size(), 2u);
  EXPECT_NE(text.find(listing[2]), std::string::npos);
}

// A study's picture names its axes and lines in words with units, its page
// holds the sortable table and the picture, and the tool ends with a short
// table of the results.
TEST_F(CliReportTest, StudyPictureAndPage) {
  const Outcome o =
      cli({"study", "--vary", "inpsTempDC=30,40", "--vary", "inpsLoadDCbias=700,900",
           "--out=" + (dir_ / "r.csv").string(), "--plot=" + (dir_ / "study.svg").string(),
           "--html=" + (dir_ / "study.html").string()});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> texts = svgTexts(readFile(dir_ / "study.svg"));
  for (const char* text : {"largest gauge error [percentage points]", "Mean temperature [°C]",
                           "DC bias of the load [mCA]", "700", "900"})
    EXPECT_TRUE(contains(texts, text)) << text;
  for (const std::string& t : texts) EXPECT_EQ(t.find("inps"), std::string::npos) << t;

  const std::string html = readFile(dir_ / "study.html");
  for (const char* outside : {"http:", "https:", "src=", "href=", "@import", "url("})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  for (const char* part : {"id=\"results\"", "id=\"pictures\"", "class=\"sortable\"", "<svg",
                           "<script>", "@media print"})
    EXPECT_NE(html.find(part), std::string::npos) << part;

  const std::vector<std::string> lines = linesOf(o.out);
  ASSERT_EQ(lines.size(), 6u) << o.out;
  EXPECT_EQ(lines[0].substr(0, 34), "scenario  inpsTempDC  inpsLoadDCbi");
  EXPECT_EQ(lines.back().substr(0, 24), "4 scenarios, 0 failed; l") << lines.back();
}

// The fit's picture names its axes with units and its curves in a legend.
TEST_F(CliReportTest, FitPicture) {
  const fs::path points = file("points.csv", "45,25,80\n45,50,60\n45,100,30\n25,150,70\n");
  const Outcome o =
      cli({"fit", points.string(), "--refine", "--picture=" + (dir_ / "fit.svg").string()});
  ASSERT_EQ(o.status, 0) << o.out;
  const std::vector<std::string> texts = svgTexts(readFile(dir_ / "fit.svg"));
  for (const char* text : {"charge left [%]", "storage time [days]", "measured at", "45 °C",
                           "25 °C", "grid fit", "refined"})
    EXPECT_TRUE(contains(texts, text)) << text;
}

// The answer in one line after the listing, on request (and at a terminal);
// the listing before it stays as it was.
TEST_F(CliReportTest, AccuracyLineFollowsTheListing) {
  const std::vector<std::string> plain = linesOf(cli({"run"}).out);
  const Outcome o = cli({"run", "--summary"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = linesOf(o.out);
  ASSERT_EQ(lines.size(), plain.size() + 1);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), lines.begin()));
  EXPECT_EQ(lines.back(),
            "gauge error: largest +21.6 points at 81.8 d, final +21.6, gauge never reads empty; "
            "1 warning");
  // Errors below a point keep their first digits, times their unit.
  const fs::path steps = file("cycle.txt",
                              "discharge at 0.5 C for 30 min\nrest for 10 min\ncharge at 0.5 C for "
                              "30 min\nrest for 10 min\ndischarge at 1 C for 20 min\n");
  const std::vector<std::string> small =
      linesOf(cli({"run", "--protocol=" + steps.string(), "--summary"}).out);
  ASSERT_FALSE(small.empty());
  EXPECT_EQ(small.back(),
            "gauge error: largest -0.038 points at 70 min, final -0.030, gauge never reads "
            "empty; 1 warning");
}

}  // namespace
