// The run report's page: the plugin gauges' table, whose texts are escaped
// and whose figures are the gauges' own, and a page without plugins that
// has no such section.

#include "core/report/html_report.h"

#include <gtest/gtest.h>

#include <string>

#include "core/model/engine.h"

namespace {

// A tracker of three block ends with the gauge `lowPoints` below the cell.
model::accuracy::Tracker trackerOff(long double lowPoints) {
  model::accuracy::Tracker t;
  t.start();
  model::engine::State s;
  s.fullCharge = 3600;
  for (int b = 1; b <= 3; ++b) {
    s.simTime = 600.0L * b;
    s.dischargedCharge = 10.0L * b;
    t.blockEnded(s, {}, model::engine::storedCharge(s) - lowPoints * 36);
  }
  t.finish(s, model::run::RunEnd::Stopped, "", false);
  return t;
}

TEST(HtmlReport, PluginGaugesHaveATableOfTheirOwn) {
  const model::accuracy::Tracker builtIn = trackerOff(0.5L);
  const model::accuracy::Tracker counter = trackerOff(2.25L);
  report::html_report::RunReport report;
  report.title = "a run";
  report.tracker = &builtIn;
  const std::string without = report::html_report::runReportHtml(report);
  EXPECT_EQ(without.find("id=\"gauges\""), std::string::npos);

  report.gauges = {
      {"counter <v2>", "1.0", "/plugins/counter.so", std::string(64, 'a'), "ok", "", &counter},
      {"misbehaving", "0.1", "/plugins/m.so", std::nullopt, "crashed",
       "gauge 'misbehaving' crashed at sample 1000 (100.1 s): SIGSEGV", nullptr}};
  const std::string html = report::html_report::runReportHtml(report);
  const std::size_t at = html.find("<section id=\"gauges\">");
  ASSERT_NE(at, std::string::npos);
  const std::string section = html.substr(at, html.find("</section>", at) - at);
  // Between the built-in gauge's figures and the warnings.
  EXPECT_LT(html.find("id=\"accuracy\""), at);
  EXPECT_GT(html.find("id=\"warnings\""), at);
  for (const std::string& part :
       {std::string("<td>counter &lt;v2&gt;</td>"), std::string("<td>/plugins/counter.so</td>"),
        "<code>" + std::string(64, 'a') + "</code>", std::string("<td>ok</td>"),
        std::string("<td>crashed</td>"),
        std::string("gauge 'misbehaving' crashed at sample 1000 (100.1 s): SIGSEGV"),
        std::string("(the file could not be read)"),
        // The counter's own largest error, not the built-in gauge's.
        model::accuracy::fixedText(-2.25L, 3, "."),
        std::string("<th>largest gauge error [percentage points]</th>")})
    EXPECT_NE(section.find(part), std::string::npos) << part;
  EXPECT_EQ(section.find(model::accuracy::fixedText(-0.5L, 3, ".")), std::string::npos);
  // Everything else on the page is as it was without plugins.
  EXPECT_EQ(html.substr(0, at) + html.substr(html.find("</section>", at) + 11), without);
}

}  // namespace
