/*
 * Builds two pages as strings, one for a run and one for a study, by appending their sections in
 * page order. head opens the document with the style inside it, and each builder closes the body
 * itself at the end. Texts from the report structs pass through escaped before they enter the
 * markup, while the pictures' SVG and the constant style and script go in as they are. Captions
 * and times are worded by report_plot, so a report names a quantity as the pictures do. Nothing is
 * written to disk here: the caller gets the whole page back.
 */
#include "core/report/html_report.h"

#include <array>
#include <cmath>
#include <ctime>

#include "core/model/settings.h"
#include "core/raster/cairo_canvas.h"
#include "core/report/report_plot.h"

namespace report::html_report {

namespace {

// Goes into the page's head unchanged. The print rules drop the screen's width limit, keep a
// heading with what follows it and keep tables, figures and warnings from being split between two
// sheets.
constexpr std::string_view kStyle = R"(<style>
body { font-family: "DejaVu Sans", Verdana, sans-serif; color: #202020; background: #fff;
       max-width: 62rem; margin: 1.5rem auto; padding: 0 1rem; line-height: 1.4; }
h1 { font-size: 1.5rem; margin-bottom: 0.2rem; }
h2 { font-size: 1.15rem; border-bottom: 1px solid #ccc; margin-top: 1.8rem; }
table { border-collapse: collapse; margin: 0.5rem 0; }
th, td { border: 1px solid #ccc; padding: 0.2rem 0.6rem; text-align: left; vertical-align: top; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
th.sortable { cursor: pointer; }
.meta { color: #555; }
.warning { border-left: 4px solid #e8590c; padding: 0.3rem 0.8rem; margin: 0.6rem 0;
           background: #fff4ec; }
figure { margin: 1rem 0; }
figure svg { max-width: 100%; height: auto; }
pre { background: #f6f6f6; padding: 0.6rem; overflow-x: auto; }
@media print {
  body { max-width: none; margin: 0; font-size: 10pt; }
  h2 { break-after: avoid; }
  figure, table, .warning, pre { break-inside: avoid; }
  .warning { background: none; }
  th.sortable::after { content: none; }
  pre { background: none; border: 1px solid #ccc; white-space: pre-wrap; }
}
</style>
)";

// Sorts a results table by the column whose heading is clicked; numbers as
// numbers, empty cells last. Part of the page, so it needs nothing outside.
constexpr std::string_view kSortScript = R"(<script>
document.querySelectorAll('table.sortable').forEach(function (table) {
  table.querySelectorAll('th').forEach(function (th, column) {
    th.classList.add('sortable');
    th.addEventListener('click', function () {
      var body = table.tBodies[0];
      var rows = Array.prototype.slice.call(body.rows);
      var up = th.getAttribute('data-order') !== 'up';
      table.querySelectorAll('th').forEach(function (h) { h.removeAttribute('data-order'); });
      th.setAttribute('data-order', up ? 'up' : 'down');
      rows.sort(function (a, b) {
        var x = a.cells[column].textContent, y = b.cells[column].textContent;
        if (x === '' || y === '') return (x === '') - (y === '');
        var p = parseFloat(x), q = parseFloat(y);
        var order = (!isNaN(p) && !isNaN(q) && isFinite(x) && isFinite(y)) ? p - q
                                                                           : x.localeCompare(y);
        return up ? order : -order;
      });
      rows.forEach(function (r) { body.appendChild(r); });
    });
  });
});
</script>
)";

// Takes the title as plain text and escapes it here, so a caller must not escape it first or an
// ampersand would show as its entity. The body element is left open for the caller's sections.
void head(std::string& out, std::string_view title) {
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  out += escaped(title);
  out += "</title>\n";
  out += kStyle;
  out += "</head>\n<body>\n";
}

// An SVG for inline use: HTML needs no namespace attribute, and leaving it
// out keeps the page free of any address.
std::string inlineSvg(std::string svg) {
  // The leading space belongs to the searched text, so that cutting it out leaves the neighbouring
  // attributes one space apart. Just the first match goes, and an SVG without it is returned
  // unchanged.
  const std::string_view xmlns = " xmlns=\"http://www.w3.org/2000/svg\"";
  if (const std::size_t at = svg.find(xmlns); at != std::string::npos) svg.erase(at, xmlns.size());
  return svg;
}

// The section and its heading are written for an empty list too. A caption is escaped, but the SVG
// must stay markup and so is inserted raw.
void pictures(std::string& out, const std::vector<Picture>& list) {
  out += "<section id=\"pictures\">\n<h2>Pictures</h2>\n";
  for (const Picture& p : list) {
    out += "<figure>\n" + inlineSvg(p.svg) + "<figcaption>" + escaped(p.caption) +
           "</figcaption>\n</figure>\n";
  }
  out += "</section>\n";
}

// A name that is no setting gives an empty text, so its table row still appears, with the cell
// left blank. settingWords follows the same rule.
std::string settingUnit(const std::string& name) {
  const std::optional<model::settings::Key> key = model::settings::find(name);
  return key ? std::string(model::settings::row(*key).unit) : std::string();
}

std::string settingWords(const std::string& name) {
  const std::optional<model::settings::Key> key = model::settings::find(name);
  return key ? std::string(model::settings::row(*key).meaning) : std::string();
}

// A figure as a reader wants it: errors in points, times in the unit that
// fits beside the seconds.
std::string figureText(std::string_view name, double value) {
  // The ending of the figure's name decides the form. A name ending in _s with the value 5400
  // gives "90 min (5400 s)"; any other figure gets three decimals, so 1.5 becomes "1.500".
  if (name.size() > 2 && name.substr(name.size() - 2) == "_s")
    return report_plot::spanText(value) + " (" + model::accuracy::fixedText(value, 0, ".") + " s)";
  return model::accuracy::fixedText(value, 3, ".");
}

// The plugin gauges, a row each numbered by its place in the run (as the
// pictures' legend tells two gauges of one name apart): what was loaded,
// how it ended and its figures, under the same headings as the built-in
// gauge's.
void gaugeTable(std::string& out, const std::vector<PluginGauge>& gauges) {
  // The seven fixed headings and then one per entry of kFigureNames must stay in step with the
  // cells written for each gauge below, or the figures would stand under the wrong captions.
  out +=
      "<section id=\"gauges\">\n<h2>Gauge plugins</h2>\n<div style=\"overflow-x: "
      "auto\"><table>\n<tr>"
      "<th>#</th><th>gauge</th><th>version</th><th>file</th><th>SHA-256</th><th>end</"
      "th><th>message</th>";
  for (const model::accuracy::FigureName& figure : model::accuracy::kFigureNames)
    out += "<th>" + escaped(report_plot::columnCaption(figure.name)) + "</th>";
  out += "</tr>\n";
  for (std::size_t n = 0; n < gauges.size(); ++n) {
    const PluginGauge& g = gauges[n];
    out += "<tr><td class=\"number\">" + std::to_string(n + 1) + "</td><td>" + escaped(g.name) +
           "</td><td>" + escaped(g.version) + "</td><td>" + escaped(g.path) + "</td><td><code>" +
           escaped(g.sha256.value_or("(the file could not be read)")) + "</code></td><td>" +
           escaped(g.end) + "</td><td>" + escaped(g.errorMessage) + "</td>";
    // Starts with no value in any place, so a gauge without a tracker still fills every figure
    // column, each with "none", and its row keeps the table's width.
    std::array<std::optional<double>, model::accuracy::kFigureCount> values{};
    if (g.tracker) values = model::accuracy::figureValues(g.tracker->figures());
    for (std::size_t i = 0; i < model::accuracy::kFigureCount; ++i) {
      out += "<td class=\"number\">" +
             (values[i] ? escaped(figureText(model::accuracy::kFigureNames[i].name, *values[i]))
                        : std::string("none")) +
             "</td>";
    }
    out += "</tr>\n";
  }
  out += "</table></div>\n</section>\n";
}

}  // namespace

// Uses UTC, so the text does not depend on the machine's time zone. gmtime_r fills the local
// struct instead of a shared one, and the 20 characters of the result fit the buffer with room to
// spare.
std::string nowText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
  return text;
}

std::string escaped(std::string_view text) {
  std::string out;
  // A lower bound only: each escaped character makes the result longer than the input, and the
  // string then grows by itself.
  out.reserve(text.size());
  raster::picture::appendEscaped(out, text);
  return out;
}

// The report's pointers and lists may be empty. Without a tracker the accuracy section keeps its
// heading but has no table, and the warnings section says "None."; the gauges section is the one
// left out altogether when it has nothing to show.
std::string runReportHtml(const RunReport& r) {
  std::string out;
  head(out, "gaugelab run: " + r.title);
  out += "<section id=\"run\">\n<h1>Gauge accuracy run</h1>\n<p>" + escaped(r.title) +
         "</p>\n<p class=\"meta\">gaugelab " + escaped(r.version) + ", " + escaped(r.date) +
         "</p>\n<p><strong>" + escaped(r.accuracyLine) + "</strong></p>\n</section>\n";

  out += "<section id=\"stimulus\">\n<h2>Stimulus</h2>\n";
  if (r.stimulus) {
    out += "<table>\n<tr><th>file</th><td>" + escaped(r.stimulus->path) +
           "</td></tr>\n<tr><th>contents</th><td>" + escaped(r.stimulus->description) +
           "</td></tr>\n<tr><th>SHA-256</th><td><code>" +
           escaped(r.stimulus->sha256.value_or("(the file could not be read again)")) +
           "</code></td></tr>\n</table>\n";
  } else {
    out += "<p>The built-in load and temperature generators.</p>\n";
  }
  out += "</section>\n";

  out += "<section id=\"settings\">\n<h2>Settings that differ from the defaults</h2>\n";
  if (r.changedSettings.empty()) {
    out += "<p>None: every setting has its default.</p>\n";
  } else {
    out +=
        "<table>\n<tr><th>setting</th><th>meaning</th><th>value</th><th>unit</th><th>default</th></"
        "tr>\n";
    for (const auto& [name, text] : r.changedSettings) {
      // A name that is not found keeps its row with the name and the given value; meaning, unit
      // and default stay blank.
      const std::optional<model::settings::Key> key = model::settings::find(name);
      out += "<tr><td>" + escaped(name) + "</td><td>" + escaped(settingWords(name)) +
             "</td><td class=\"number\">" + escaped(text) + "</td><td>" +
             escaped(settingUnit(name)) + "</td><td class=\"number\">" +
             escaped(key ? model::settings::row(*key).defaultText : "") + "</td></tr>\n";
    }
    out += "</table>\n";
  }
  out += "</section>\n";

  out += "<section id=\"accuracy\">\n<h2>Accuracy</h2>\n";
  if (r.tracker) {
    const model::accuracy::Figures f = r.tracker->figures();
    const auto values = model::accuracy::figureValues(f);
    out += "<table>\n";
    // figureValues and kFigureNames share one index, so entry i of each must mean the same figure.
    // A figure without a value reads "none" rather than 0, which would pass for a measurement.
    for (std::size_t i = 0; i < model::accuracy::kFigureCount; ++i) {
      const std::string_view name = model::accuracy::kFigureNames[i].name;
      out += "<tr><th>" + escaped(report_plot::columnCaption(name)) + "</th><td class=\"number\">" +
             (values[i] ? escaped(figureText(name, *values[i])) : std::string("none")) +
             "</td></tr>\n";
    }
    out += "</table>\n<ul>\n";
    for (const std::string& line : model::accuracy::summaryLines(*r.tracker, "."))
      out += "<li>" + escaped(line) + "</li>\n";
    out += "</ul>\n";
  }
  out += "</section>\n";

  if (!r.gauges.empty()) gaugeTable(out, r.gauges);

  out += "<section id=\"warnings\">\n<h2>Warnings</h2>\n";
  if (!r.tracker || r.tracker->warnings().empty()) out += "<p>None.</p>\n";
  if (r.tracker) {
    const std::vector<model::accuracy::Warning>& warnings = r.tracker->warnings();
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      out += "<div class=\"warning\"><p><strong>" + escaped(warnings[i].text) +
             "</strong> (first at " + escaped(report_plot::spanText(warnings[i].timeS)) + ")</p>\n";
      // Advice is matched to warnings by position alone. With three warnings and two advice texts
      // the third warning appears without advice instead of reading past the end.
      if (i < r.advice.size()) out += "<p>" + escaped(r.advice[i]) + "</p>\n";
      out += "</div>\n";
    }
  }
  out += "</section>\n";

  pictures(out, r.pictures);

  out += "<section id=\"listing\">\n<h2>Listing</h2>\n<pre>";
  // Inside pre the line breaks show as they are, so each listing line needs just its own newline
  // and keeps its column alignment.
  for (const std::string& line : r.listing) out += escaped(line) + "\n";
  out += "</pre>\n</section>\n</body>\n</html>\n";
  return out;
}

// Without results the section holds nothing but its heading, and the sorting script then finds no
// table and does nothing.
std::string studyReportHtml(const StudyReport& r) {
  std::string out;
  head(out, "gaugelab study: " + r.title);
  out += "<section id=\"study\">\n<h1>Study</h1>\n<p>" + escaped(r.title) +
         "</p>\n<p class=\"meta\">gaugelab " + escaped(r.version) + ", " + escaped(r.date) +
         "</p>\n</section>\n";
  out += "<section id=\"results\">\n<h2>Results</h2>\n";
  if (r.results) {
    // The headings go into thead and the rows into tbody because the script reorders only the rows
    // of the first tbody; a heading row in there would be sorted along with the data.
    out +=
        "<p>Click a column's heading to sort by it.</p>\n<table class=\"sortable\">\n<thead><tr>";
    for (const std::string& column : r.results->columns) {
      const std::string caption = report_plot::columnCaption(column);
      // The raw column name stays available as the heading's tooltip, since the visible caption
      // may word it differently from the results file.
      out += "<th title=\"" + escaped(column) + "\">" +
             escaped(caption == column ? column : caption) + "</th>";
    }
    out += "</tr></thead>\n<tbody>\n";
    for (const auto& [n, cells] : r.results->rows) {
      out += "<tr>";
      // An empty cell is still written, as the script finds a value by its cell's position in the
      // row and puts empty ones last.
      for (const std::string& cell : cells) out += "<td>" + escaped(cell) + "</td>";
      out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n";
  }
  out += "</section>\n";
  pictures(out, r.pictures);
  // Has to follow the table, because the script looks for sortable tables as soon as the browser
  // reads it.
  out += kSortScript;
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace report::html_report
