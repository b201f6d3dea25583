// The study module's tables: reading study files, building grids, and
// reading back results tables, with the refusals a user sees.

#include "core/formats/study.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/plots/study_plot.h"
#include "core/raster/image_canvas.h"

namespace {

// Stands in for the program's own check of column names, and is handed to both readStudy and
// parseVariation. Only a, b and c pass, so a test that wants an unknown name uses d, and the empty
// name fails as well.
bool known(std::string_view name) {
  return name == "a" || name == "b" || name == "c";
}

TEST(StudyCsv, FieldsRoundTripThroughQuoting) {
  // Each field strains the quoting in its own way: nothing at all, a separator inside, quotes that
  // must be doubled, a leading space that must not be trimmed. csvField handles one field, so the
  // commas between them are added by hand, and none goes before the first.
  const std::vector<std::string> fields = {"", "plain", "a,b", "say \"hi\"", " padded", "x y"};
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    line += formats::study::csvField(fields[i]);
  }
  EXPECT_EQ(formats::study::splitCsvLine(line, "here"), fields);
}

TEST(StudyRead, SkipsCommentsBlankLinesBomAndCarriageReturns) {
  // The byte order mark sits before the #, so it has to go first or the note would not be seen as
  // a comment and would be taken for the header. The quoted 2,5 must stay one cell, and the last
  // row starts with a comma, which gives an empty first cell rather than a shorter row.
  const formats::study::Study s = formats::study::readStudy(
      "\xEF\xBB\xBF# note\r\na,b\r\n\r\n1,\"2,5\"\r\n# more\n,3\n", "f", known);
  EXPECT_EQ(s.columns, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(s.cells.size(), 2u);
  EXPECT_EQ(s.cells[0], (std::vector<std::string>{"1", "2,5"}));
  EXPECT_EQ(s.cells[1], (std::vector<std::string>{"", "3"}));
}

TEST(StudyRead, RefusesAnOverlongLine) {
  // One byte over the limit, on the second line, so the message must carry line number 2. The
  // rfind from position 0 checks that the message starts with this text and leaves the rest of the
  // wording free.
  const std::string text = "a\n" + std::string(formats::study::kMaxLineBytes + 1, '1') + "\n";
  try {
    formats::study::readStudy(text, "f", known);
    FAIL() << "accepted";
  } catch (const formats::study::StudyError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("f:2: line longer than", 0), 0u) << e.what();
  }
}

// Two base rows times two values of b times three of c make 12 rows. The index is row * 6 + b * 3
// + c, counting from zero: cell row 3 is the first base row with y and p, and row 11 = 6 + 3 + 2
// is the second with y and r.
TEST(StudyExpand, GridOverEveryRowFirstVariationSlowest) {
  const formats::study::Study base = formats::study::readStudy("a\n1\n2\n", "f", known);
  const formats::study::Study s =
      formats::study::expand(base, {formats::study::parseVariation("b=x,y", known),
                                    formats::study::parseVariation("c=p,q,r", known)});
  EXPECT_EQ(s.columns, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(s.cells.size(), 12u);
  EXPECT_EQ(s.cells[0], (std::vector<std::string>{"1", "x", "p"}));
  EXPECT_EQ(s.cells[1], (std::vector<std::string>{"1", "x", "q"}));
  EXPECT_EQ(s.cells[3], (std::vector<std::string>{"1", "y", "p"}));
  EXPECT_EQ(s.cells[11], (std::vector<std::string>{"2", "y", "r"}));
  // The name a is known, but the base study already has that column, so a variation may not supply
  // it a second time.
  EXPECT_THROW(formats::study::expand(base, {formats::study::parseVariation("a=1", known)}),
               formats::study::StudyError);
  EXPECT_THROW(formats::study::parseVariation("d=1", known), formats::study::StudyError);
  EXPECT_THROW(formats::study::parseVariation("=1", known), formats::study::StudyError);
}

// A value across lines would be written as a quoted two-line cell that no
// reader of the results takes back: refused up front, quoted or not.
TEST(StudyVariation, LineBreakInAValueIsRefused) {
  // The break comes bare, inside quotes, as a lone carriage return at the end, and as a CR LF
  // pair, since each of these ends a line for some reader. ADD_FAILURE, unlike FAIL, does not
  // leave the test, so the remaining texts are still tried.
  for (const char* text : {"b=x\ny", "b=x,\"y\nz\"", "b=x\r", "b=\"\r\n\""}) {
    SCOPED_TRACE(text);
    try {
      formats::study::parseVariation(text, known);
      ADD_FAILURE() << "accepted";
    } catch (const formats::study::StudyError& e) {
      EXPECT_NE(std::string(e.what()).find("line break"), std::string::npos) << e.what();
    }
  }
}

// The cells 1,23 and 12,3 run together to the same 123, so the hash must also depend on where one
// cell ends. A comment line and the file's name do not count, while the extra text passed as
// second argument does.
TEST(StudyHash, ChangesWithAnyTextAndKeepsTextsApart) {
  const formats::study::Study one = formats::study::readStudy("a,b\n1,23\n", "f", known);
  const formats::study::Study two = formats::study::readStudy("a,b\n12,3\n", "f", known);
  const formats::study::Study same = formats::study::readStudy("# x\na,b\n1,23\n", "g", known);
  EXPECT_NE(formats::study::studyHash(one), formats::study::studyHash(two));
  EXPECT_EQ(formats::study::studyHash(one), formats::study::studyHash(same));
  EXPECT_NE(formats::study::studyHash(one), formats::study::studyHash(one, "profile contents"));
}

// Shard k/n holds scenario k and every n-th one after it, so 2/3 holds 2 and 5 but not 3. The
// refused texts have k outside 1 to n, n of zero, no slash, letters, trailing characters or a
// sign.
TEST(StudyShard, ParsesAndSelects) {
  const formats::study::Shard s = formats::study::parseShard("2/3");
  EXPECT_TRUE(s.holds(2));
  EXPECT_TRUE(s.holds(5));
  EXPECT_FALSE(s.holds(3));
  for (const char* bad : {"0/3", "4/3", "1/0", "1", "a/b", "1/3x", "-1/3"})
    EXPECT_THROW(formats::study::parseShard(bad), formats::study::StudyError) << bad;
}

// Builds the table that one shard of a study would leave: rows k, k + n, k + 2n and so on up to
// the number of scenarios, keyed by scenario number. The shard's n must be positive or the loop
// would not end. The cells carry commas and quotes so that writing and reading them back exercises
// the quoting.
formats::study::Results table(std::int64_t scenarios, formats::study::Shard shard) {
  formats::study::Results r;
  r.hash = "0123456789abcdef";
  r.scenarios = scenarios;
  r.shard = shard;
  r.columns = {"scenario", "a", "end", "message"};
  for (std::int64_t n = shard.k; n <= scenarios; n += shard.n)
    r.rows[n] = {std::to_string(n), "x,\"y\"", "empty", n == 2 ? "oops, \"bad\"" : ""};
  return r;
}

// With 7 scenarios, shard 2/3 has just rows 2 and 5, yet missing() must be empty: it counts
// against the shard's own share, not the whole study.
TEST(StudyResults, ReadBackWhatWasWritten) {
  for (const formats::study::Shard shard :
       {formats::study::Shard{1, 1}, formats::study::Shard{2, 3}}) {
    const formats::study::Results r = table(7, shard);
    const formats::study::Results back =
        formats::study::readResults(formats::study::resultsCsv(r), "r");
    EXPECT_EQ(back.hash, r.hash);
    EXPECT_EQ(back.scenarios, 7);
    EXPECT_EQ(back.shard.k, shard.k);
    EXPECT_EQ(back.shard.n, shard.n);
    EXPECT_EQ(back.columns, r.columns);
    EXPECT_EQ(back.rows, r.rows);
    EXPECT_TRUE(back.missing().empty());
  }
}

TEST(StudyResults, RefusesRowsThatAreNotThisTables) {
  const std::string head =
      "# gaugelab study 0123456789abcdef, 4 scenarios, format 2, shard 1/2\n"
      "scenario,end\n";
  // Shard 1/2 of 4 scenarios is rows 1 and 3. Accepting them first shows that the head is sound,
  // so the refusals below come from the rows.
  EXPECT_EQ(formats::study::readResults(head + "1,empty\n3,empty\n", "r").rows.size(), 2u);
  // In turn: a row of the other shard, a number past the 4 scenarios though odd like this shard's,
  // a number below 1, the same scenario twice, and a row with one cell under two columns.
  for (const char* rows : {"2,empty\n", "5,empty\n", "0,empty\n", "1,empty\n1,empty\n", "1\n"})
    EXPECT_THROW(formats::study::readResults(head + rows, "r"), formats::study::StudyError) << rows;
  EXPECT_THROW(
      formats::study::readResults("# gaugelab study xyz, 4 scenarios\nscenario,end\n", "r"),
      formats::study::StudyError);
}

// One first line and the start of the refusal it must give; the message may go on after that.
struct StudyLine {
  const char* line;
  const char* says;  // "" when the line is accepted
};

// The first line of a results table: which format it is, and refusals that
// name it rather than reading columns of another format.
TEST(StudyResults, FirstLineNamesTheFormat) {
  const StudyLine cases[] = {
      {"# gaugelab study 0123456789abcdef, 4 scenarios, format 2", ""},
      {"# gaugelab study 0123456789abcdef, 4 scenarios, format 2, shard 1/2", ""},
      {"# gaugelab study 0123456789abcdef, 4 scenarios",
       "r:1: results of format 1, from an earlier gaugelab-cli without the accuracy figures"},
      {"# gaugelab study 0123456789abcdef, 4 scenarios, shard 1/2", "r:1: results of format 1"},
      {"# gaugelab study 0123456789abcdef, 4 scenarios, format 3",
       "r:1: results of format 3, newer than this gaugelab-cli reads (2)"},
      {"# gaugelab study 0123456789abcdef, 4 scenarios, format x", "r:1: malformed study line"},
      {"# gaugelab study 0123456789abcdef, 4 scenarios, format -2", "r:1: malformed study line"},
      {"# gaugelab study 0123456789abcdef, 4 scenarios, format 2,", "r:1: malformed study line"},
      {"# gaugelab study 0123456789abcdef, 4 scenarios, shard 1/2, format 2",
       "r:1: malformed study line"},
  };
  for (const StudyLine& c : cases) {
    SCOPED_TRACE(c.line);
    // Scenario 1 belongs to the whole table and to shard 1/2 alike, so this body suits every case
    // and the outcome hangs on the first line alone.
    const std::string text = std::string(c.line) + "\nscenario,end\n1,empty\n";
    if (!*c.says) {
      EXPECT_EQ(formats::study::readResults(text, "r").rows.size(), 1u);
      continue;
    }
    try {
      formats::study::readResults(text, "r");
      ADD_FAILURE() << "accepted";
    } catch (const formats::study::StudyError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << e.what();
    }
  }
}

TEST(StudyResults, FigureTextReadsBackToTheSameDouble) {
  for (const double v : {0.0, -0.0, 1.0, 0.1, -2.5e-7, 1e300, 123456.789012345678})
    EXPECT_EQ(std::stod(formats::study::figureText(v)), v) << formats::study::figureText(v);
  // A figure that is absent, not a number or infinite is written as an empty cell, and the JSON
  // tests below expect such a cell to come out as null.
  EXPECT_EQ(formats::study::figureText(std::nullopt), "");
  EXPECT_EQ(formats::study::figureText(std::numeric_limits<double>::quiet_NaN()), "");
  EXPECT_EQ(formats::study::figureText(std::numeric_limits<double>::infinity()), "");
}

TEST(StudyResults, JsonGivesFiguresAsNumbersOrNullAndWarningsAsKinds) {
  formats::study::Results r = table(3, {1, 1});
  // Every row is extended by as many cells as there are new columns, to keep rows and columns in
  // step. The table's rows are keyed from scenario 1 but the JSON array counts from 0, so
  // r.rows[1] is checked as rows[0].
  r.columns.insert(r.columns.end(), {"max_abs_error_pct", "gauge_empty_time_s", "warnings"});
  r.rows[1].insert(r.rows[1].end(), {"0.25", "", "below_one_step;converter_clipped"});
  r.rows[2].insert(r.rows[2].end(), {"", "", ""});
  r.rows[3].insert(r.rows[3].end(), {"1e-05", "3600.0", "internal_error"});
  const nlohmann::json doc = nlohmann::json::parse(formats::study::resultsJson(r));
  const nlohmann::json& rows = doc["rows"];
  EXPECT_EQ(rows[0]["max_abs_error_pct"], 0.25);
  EXPECT_TRUE(rows[0]["gauge_empty_time_s"].is_null());
  EXPECT_EQ(rows[0]["warnings"], nlohmann::json({"below_one_step", "converter_clipped"}));
  EXPECT_TRUE(rows[1]["max_abs_error_pct"].is_null());
  // Warnings are split at the semicolon into a list, and an empty cell gives an empty list, not
  // null as it does for a figure.
  EXPECT_EQ(rows[1]["warnings"], nlohmann::json::array());
  EXPECT_EQ(rows[2]["max_abs_error_pct"], 1e-05);
  EXPECT_EQ(rows[2]["gauge_empty_time_s"], 3600.0);
  EXPECT_EQ(rows[2]["warnings"], nlohmann::json({"internal_error"}));
}

TEST(StudyResults, JsonHasNumbersAndSurvivesBytesThatAreNotUtf8) {
  formats::study::Results r = table(3, {1, 1});
  r.columns.push_back("learned_offset");
  for (auto& [n, row] : r.rows) row.push_back("0.5");
  // A lone E9 byte is no valid UTF-8, and the JSON library by default throws when asked to write
  // one. The expected text has the replacement character in its place, with the rest of the cell
  // kept.
  r.rows[1][1] = "caf\xE9";  // Latin-1, not UTF-8
  const nlohmann::json doc = nlohmann::json::parse(formats::study::resultsJson(r));
  EXPECT_EQ(doc["scenarios"], 3);
  ASSERT_EQ(doc["rows"].size(), 3u);
  EXPECT_EQ(doc["rows"][0]["scenario"], 1);
  EXPECT_EQ(doc["rows"][0]["learned_offset"], 0.5);
  EXPECT_EQ(doc["rows"][0]["a"], "caf\uFFFD");
  EXPECT_EQ(doc["rows"][1]["message"], "oops, \"bad\"");
}

// The parts are given in reverse, rows 2 and 4 before 1, 3 and 5, and the names follow the same
// order as the parts. Comparing the CSV text covers the study line too, so the merged table must
// read as an unsharded one.
TEST(StudyMerge, JoinsPartsInScenarioOrder) {
  const formats::study::Results whole =
      formats::study::mergeResults({table(5, {2, 2}), table(5, {1, 2})}, {"p2", "p1"});
  EXPECT_EQ(formats::study::resultsCsv(whole), formats::study::resultsCsv(table(5, {1, 1})));
}

// Load 300 has figures at t 0 and 10, and load 500 at 0 and 10 plus a row at 20 without one, so a
// plot split by load has two lines and must cope with an empty cell.
formats::study::Results plotTable() {
  formats::study::Results r;
  r.hash = "0123456789abcdef";
  r.scenarios = 5;
  r.columns = {"scenario", "t", "load", "end", "figure"};
  r.rows[1] = {"1", "0", "300", "empty", "1.5"};
  r.rows[2] = {"2", "10", "300", "empty", "2.5"};
  r.rows[3] = {"3", "0", "500", "empty", "0.5"};
  r.rows[4] = {"4", "10", "500", "empty", "1"};
  r.rows[5] = {"5", "20", "500", "error", ""};  // a failed scenario has no figure
  return r;
}

// Counts exact matches only; a pixel blended with its background is a different colour and is not
// counted.
int pixelsOf(const raster::canvas::ImageCanvas& image, raster::canvas::Colour colour) {
  int n = 0;
  for (int y = 0; y < image.clientHeight(); ++y)
    for (int x = 0; x < image.clientWidth(); ++x) n += image.pixel(x, y) == colour;
  return n;
}

TEST(StudyPlot, OneColourPerLineValue) {
  raster::canvas::ImageCanvas one(400, 300, raster::canvas::kWhite),
      two(400, 300, raster::canvas::kWhite);
  // Both canvases have the same size and background and the same data; only the third field, the
  // column that splits the points into lines, differs, and empty means no split.
  plots::study_plot::drawStudyPlot(one, plotTable(), {"figure", "t", ""});
  plots::study_plot::drawStudyPlot(two, plotTable(), {"figure", "t", "load"});
  // The first line's colour is the same in both; the second line and its
  // legend appear only when the lines are split by load.
  const raster::canvas::Colour first = 0xB4771F, second = 0x0E7FFF;
  EXPECT_GT(pixelsOf(one, first), 0);
  EXPECT_EQ(pixelsOf(one, second), 0);
  EXPECT_GT(pixelsOf(two, first), 0);
  EXPECT_GT(pixelsOf(two, second), 0);
}

// Refused are an unknown column to plot, an unknown column to split by, a column of words where
// numbers are needed, and a canvas too small for a request that the 400 by 300 one above can draw.
TEST(StudyPlot, RefusesWhatItCannotDraw) {
  raster::canvas::ImageCanvas image(400, 300, raster::canvas::kWhite);
  EXPECT_THROW(plots::study_plot::drawStudyPlot(image, plotTable(), {"nope", "t", ""}),
               formats::study::StudyError);
  EXPECT_THROW(plots::study_plot::drawStudyPlot(image, plotTable(), {"figure", "t", "nope"}),
               formats::study::StudyError);
  EXPECT_THROW(plots::study_plot::drawStudyPlot(image, plotTable(), {"end", "t", ""}),
               formats::study::StudyError);
  raster::canvas::ImageCanvas tiny(60, 40, raster::canvas::kWhite);
  EXPECT_THROW(plots::study_plot::drawStudyPlot(tiny, plotTable(), {"figure", "t", ""}),
               formats::study::StudyError);
}

}  // namespace
