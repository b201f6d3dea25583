// The plugin gauges in the run's pictures and HTML report, through the real
// tool: the SVG read back as XML for a line per gauge in its colour and
// the legend's names, the page for its table of the gauges.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/report/report_plot.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

using testing_support::Outcome;
using testing_support::readFile;
using testing_support::TempFolder;

// Each channel is scaled from 0..1 to 0..255 and rounded, so 0.5 becomes 127.5, then 128, written
// "80". The eight chars hold "#", six digits and the terminator. The result must match the SVG's
// stroke text exactly, lower case included, because it is used as a key into Svg::traces.
std::string hex(raster::picture::Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround(c.r * 255)),
                static_cast<int>(std::lround(c.g * 255)), static_cast<int>(std::lround(c.b * 255)));
  return text;
}

// Joins the text of the node and everything nested in it. libxml2 returns a copy that the caller
// owns, hence the xmlFree once the string has been built.
std::string textOf(xmlNodePtr node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return text;
}

// What an SVG document drew: per stroke colour the number of polylines of
// more than two points (traces, not legend swatches), and every text.
struct Svg {
  // Keyed by the stroke attribute as written. A colour that drew no trace has no entry at all, so
  // the tests ask count() before at().
  std::map<std::string, int> traces;
  std::vector<std::string> texts;
  // Matches a whole text element, so "misbehaving" alone would not be found where the legend reads
  // "misbehaving (crashed)".
  bool hasText(const std::string& t) const {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  }
};

Svg readSvg(const std::string& svg) {
  Svg out;
  // XML_PARSE_HUGE lifts the parser's size limits, which a long list of points could exceed;
  // XML_PARSE_NONET keeps it from fetching anything over the network.
  xmlDocPtr doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "picture.svg", nullptr,
                                XML_PARSE_NONET | XML_PARSE_HUGE);
  if (doc == nullptr) {
    // ASSERT macros need a function returning void, so the failure is recorded here and an empty
    // result returned.
    ADD_FAILURE() << "the SVG is not well-formed XML";
    return out;
  }
  // A lambda cannot name itself, so it receives itself as `self`. The loop covers siblings and the
  // recursion covers children.
  const auto walk = [&](auto& self, xmlNodePtr node) -> void {
    for (; node != nullptr; node = node->next) {
      if (node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST "text") == 0)
        out.texts.push_back(textOf(node));
      if (node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST "polyline") == 0) {
        xmlChar* stroke = xmlGetProp(node, BAD_CAST "stroke");
        xmlChar* points = xmlGetProp(node, BAD_CAST "points");
        if (stroke && points) {
          const std::string text(reinterpret_cast<const char*>(points));
          // One comma per point: "0,0 10,0" has two and is passed over as a swatch, while three
          // points or more count as a trace.
          if (std::count(text.begin(), text.end(), ',') > 2)
            ++out.traces[reinterpret_cast<const char*>(stroke)];
        }
        // Freed outside the test above, since one attribute may be present without the other.
        xmlFree(stroke);
        xmlFree(points);
      }
      self(self, node->children);
    }
  };
  walk(walk, xmlDocGetRootElement(doc));
  xmlFreeDoc(doc);
  return out;
}

// The cells of every row of the table in the page's element with `id`.
std::vector<std::vector<std::string>> tableRows(const std::string& html, const std::string& id) {
  std::vector<std::vector<std::string>> rows;
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), "run.html", "utf-8",
                                  HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  if (doc == nullptr) {
    ADD_FAILURE() << "the page does not parse";
    return rows;
  }
  const auto walk = [&](auto& self, xmlNodePtr node, bool inside) -> void {
    for (; node != nullptr; node = node->next) {
      // Starts afresh from the parent's value for each sibling, so a match on `id` reaches that
      // element's subtree but not the elements after it.
      bool here = inside;
      if (node->type == XML_ELEMENT_NODE) {
        xmlChar* nodeId = xmlGetProp(node, BAD_CAST "id");
        if (nodeId && id == reinterpret_cast<const char*>(nodeId)) here = true;
        xmlFree(nodeId);
        if (here && xmlStrcasecmp(node->name, BAD_CAST "tr") == 0) {
          rows.emplace_back();
          // Only element children become cells. Whitespace between the tags would otherwise shift
          // the column numbers the tests index by.
          for (xmlNodePtr cell = node->children; cell; cell = cell->next)
            if (cell->type == XML_ELEMENT_NODE) rows.back().push_back(textOf(cell));
          // The row's children are not walked again, so a table nested in a cell adds text to that
          // cell and no rows of its own.
          continue;
        }
      }
      self(self, node->children, here);
    }
  };
  walk(walk, xmlDocGetRootElement(doc), false);
  xmlFreeDoc(doc);
  return rows;
}

TEST(GaugePictures, EachPluginHasItsLineLegendAndRow) {
  TempFolder folder{"gauge-pictures"};
  const auto path = [&](const char* name) { return (folder.path() / name).string(); };
  // Each --gauge-param follows the --gauge it belongs to. The run must still exit with 0 although
  // the second plugin crashes.
  const Outcome o = testing_support::runProgram(
      {GAUGELAB_CLI, "run", "--max-days=2", "--accuracy=" + path("acc.svg"),
       "--graph-report=" + path("graph.svg"), "--html=" + path("run.html"),
       "--gauge=" PLUGIN_COULOMB_COUNTER, "--gauge-param=start_pct=90",
       "--gauge=" PLUGIN_MISBEHAVING_GAUGE, "--gauge-param=crash=30000"},
      folder.path() / "out.txt", folder.path() / "err.txt");
  ASSERT_EQ(o.status, 0) << o.err;
  // Samples are 0.1 s apart and sample 0 falls at 0.1 s, so sample 30000 falls at 30001 · 0.1 =
  // 3000.1 s.
  const std::string crash = "gauge 'misbehaving' crashed at sample 30000 (3000.1 s): SIGSEGV";
  EXPECT_EQ(o.err, crash + "\n");

  const report::report_plot::Style style = report::report_plot::paperStyle();
  // The look's index follows the order of the --gauge options: 0 is the counter, 1 the misbehaving
  // gauge.
  const std::string counter = hex(report::report_plot::gaugeLook(style, 0).colour);
  const std::string misbehaving = hex(report::report_plot::gaugeLook(style, 1).colour);
  const Svg accuracy = readSvg(readFile(path("acc.svg")));
  // The state of charge and the error of each.
  EXPECT_EQ(accuracy.traces.count(counter) ? accuracy.traces.at(counter) : 0, 2);
  // The crashed gauge keeps both of its traces, drawn from the estimates it gave before sample
  // 30000.
  EXPECT_EQ(accuracy.traces.count(misbehaving) ? accuracy.traces.at(misbehaving) : 0, 2);
  for (const char* legend : {"coulomb-counter", "misbehaving (crashed)"})
    EXPECT_TRUE(accuracy.hasText(legend)) << legend;
  // The counter started 10 points low.
  EXPECT_TRUE(std::any_of(accuracy.texts.begin(), accuracy.texts.end(), [](const auto& t) {
    return t.starts_with("coulomb-counter: largest -10.0 points");
  }));
  const Svg graph = readSvg(readFile(path("graph.svg")));
  EXPECT_EQ(graph.traces.count(counter) ? graph.traces.at(counter) : 0, 1);
  EXPECT_TRUE(graph.hasText("misbehaving (crashed)"));

  const std::vector<std::vector<std::string>> rows =
      tableRows(readFile(path("run.html")), "gauges");
  ASSERT_EQ(rows.size(), 3u);  // the headings and a row per plugin
  // Stops the test before the cells up to index 6 are read below.
  ASSERT_GE(rows[1].size(), 7u);
  ASSERT_GE(rows[2].size(), 7u);
  EXPECT_EQ(rows[0][1], "gauge");
  EXPECT_EQ(rows[1][1], "coulomb-counter");
  EXPECT_EQ(rows[1][3], PLUGIN_COULOMB_COUNTER);
  EXPECT_EQ(rows[1][4].size(), 64u);  // the file's SHA-256
  EXPECT_EQ(rows[1][5], "ok");
  EXPECT_EQ(rows[2][1], "misbehaving");
  EXPECT_EQ(rows[2][5], "crashed");
  // The page repeats the message from standard error word for word, without the newline.
  EXPECT_EQ(rows[2][6], crash);
}

// Without plugins no picture draws in a plugin's colours, and the page has
// no table of them.
TEST(GaugePictures, ARunWithoutPluginsDrawsNone) {
  TempFolder folder{"gauge-pictures"};
  const auto path = [&](const char* name) { return (folder.path() / name).string(); };
  const Outcome o =
      testing_support::runProgram({GAUGELAB_CLI, "run", "--max-days=1",
                                   "--accuracy=" + path("acc.svg"), "--html=" + path("run.html")},
                                  folder.path() / "out.txt", folder.path() / "err.txt");
  ASSERT_EQ(o.status, 0) << o.err;
  const Svg accuracy = readSvg(readFile(path("acc.svg")));
  // Goes through the whole palette, not just the first two colours.
  for (const raster::picture::Rgb colour : report::report_plot::paperStyle().gauges)
    EXPECT_EQ(accuracy.traces.count(hex(colour)), 0u) << hex(colour);
  // Empty means that no row was found under that id; a page that failed to parse would also give
  // no rows, but tableRows records a failure for it.
  EXPECT_TRUE(tableRows(readFile(path("run.html")), "gauges").empty());
}

}  // namespace
