/*
 * Checks reading and writing files of points, each point being three text fields. parsePoints must
 * return the fields unconverted, with the line each row came from, or throw a ReadError that names
 * the offending line. Later tests cover the exchange between a table cell, which uses the caller's
 * decimal separator, and a file field, which uses a point, and then write a full table as CSV and
 * parse it back.
 */
#include "core/formats/points_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using formats::points_file::parsePoints;
using formats::points_file::ReadError;
using Row = std::array<std::string, 3>;

// One text that must parse: lines[i] is the 1-based file line of rows[i], with header, comment and
// blank lines counted.
struct Accepted {
  const char* what;
  std::string content;
  std::vector<Row> rows;
  std::vector<int> lines;
};

TEST(PointsFile, AcceptsHeadersSeparatorsAndByteOrderMark) {
  const Accepted cases[] = {
      {"commas", "45,25,80\n0,0,100\n", {{"45", "25", "80"}, {"0", "0", "100"}}, {1, 2}},
      {"semicolons", "45;25;80\n-5;1e1;.5\n", {{"45", "25", "80"}, {"-5", "1e1", ".5"}}, {1, 2}},
      {"tabs", "45\t25\t80\n", {{"45", "25", "80"}}, {1}},
      {"a header", "temperature,days,percent\n45,25,80\n", {{"45", "25", "80"}}, {2}},
      {"a header after a comment",
       "# measured\r\n\r\nT;d;%\r\n45;25;80\r\n",
       {{"45", "25", "80"}},
       {4}},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "45,25,80",
       {{"45", "25", "80"}},
       {1}},
      {"a byte-order mark and a header",
       "\xEF\xBB\xBFtemperature\tdays\tpercent\n45\t25\t80\n",
       {{"45", "25", "80"}},
       {2}},
      // A line with a semicolon splits at semicolons: its commas stay in the
      // fields, for the conversion to refuse with the text.
      {"semicolons before commas", "45,5;25;80\n", {{"45,5", "25", "80"}}, {1}},
      {"spaces stay in the fields", " 45 , 25 ,80 \n", {{" 45 ", " 25 ", "80 "}}, {1}},
      {"nothing", "", {}, {}},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.what);
    const formats::points_file::Points p = parsePoints(c.content);
    ASSERT_EQ(p.count, static_cast<int>(c.rows.size()));
    for (std::size_t r = 0; r < model::engine::kFitPoints; ++r) {
      if (r < c.rows.size()) {
        EXPECT_EQ(p.texts[r], c.rows[r]);
        EXPECT_EQ(p.lines[r], c.lines[r]);
      } else {
        EXPECT_EQ(p.texts[r], (Row{"0", "0", "100"}));
        EXPECT_EQ(p.lines[r], 0);
      }
    }
  }
}

struct Refused {
  const char* what;
  std::string content;
  // False tells parsePoints that the content is only the beginning of a longer file.
  bool complete;
  int line;
  std::string message;
};

std::string points(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "0,0,100\n";
  return s;
}

TEST(PointsFile, RefusesWithTheLineNumber) {
  // One byte over the limit and without a separator, so the message must speak of its length and
  // not of its missing fields.
  const std::string longLine(formats::points_file::kMaxLineBytes + 1, '1');
  const std::string format =
      ": expected temperature,days,percent (separated by commas, semicolons or tabs)";
  const Refused cases[] = {
      {"two fields", "45,25,80\n\n45,25\n", true, 3, "line 3" + format},
      {"four fields", "45,25,80,1\n", true, 1, "line 1" + format},
      {"mixed separators", "45;25,80\n", true, 1, "line 1" + format},
      {"21 points", points(21), true, 21, "line 21: more than 20 points"},
      {"21 points after comments", "#\n" + points(21), true, 22, "line 22: more than 20 points"},
      {"a line too long", "45,25,80\n" + longLine + "\n", true, 2,
       "line 2 is too long (more than 1 MiB)"},
      {"a line too long without its end", longLine, false, 1,
       "line 1 is too long (more than 1 MiB)"},
      {"a file cut off", points(3) + "0,0", false, 4,
       "the file is too long (more than 4 MiB) at line 4"},
      {"a file cut at a line end", points(3), false, 4,
       "the file is too long (more than 4 MiB) at line 4"},
      {"a file cut before its first byte", "", false, 1,
       "the file is too long (more than 4 MiB) at line 1"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      parsePoints(c.content, c.complete);
      ADD_FAILURE() << "accepted";
    } catch (const ReadError& e) {
      EXPECT_EQ(e.line(), c.line);
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(PointsFile, ReadsNoMoreThanItsBound) {
  // An endless file without line ends: refused at its first line, having read
  // a bounded amount.
  try {
    // The device supplies zero bytes without end, so a reader waiting for a line end or the end of
    // the file would not return. The 1 MiB line limit takes effect before the 4 MiB file limit.
    formats::points_file::readPoints("/dev/zero");
    ADD_FAILURE() << "accepted";
  } catch (const ReadError& e) {
    EXPECT_STREQ(e.what(), "line 1 is too long (more than 1 MiB)");
  }
  EXPECT_THROW(formats::points_file::readPoints("/nonexistent/points.csv"), std::runtime_error);
}

}  // namespace

namespace {

// With a comma as separator, both functions accept either notation: 25.5 and 25,5 each give the
// cell 25,5 and the field 25.5. With a point as separator, 25,5 is no number and gives nullopt.
TEST(PointsFile, FieldsAndCellsTradeOnlyTheDecimalSeparator) {
  const struct {
    const char* text;
    const char* separator;
    std::optional<std::string> cell;   // cellText(text): the file's field shown in a cell
    std::optional<std::string> field;  // fieldText(text): the cell written to a file
  } cases[] = {
      {"25.5", ",", "25,5", "25.5"},
      {"25,5", ",", "25,5", "25.5"},
      {"25.5", ".", "25.5", "25.5"},
      {"-0.125e2", ",", "-0,125e2", "-0.125e2"},
      // The digits as written: no rounding to a number text.
      {"25.50000000000000000001", ",", "25,50000000000000000001", "25.50000000000000000001"},
      {"45", ",", "45", "45"},
      {"1e-3", ",", "1e-3", "1e-3"},
      {"25,5", ".", std::nullopt, std::nullopt},
      {"abc", ",", std::nullopt, std::nullopt},
      {"", ".", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " with '" + c.separator + "'");
    EXPECT_EQ(formats::points_file::cellText(c.text, c.separator), c.cell);
    EXPECT_EQ(formats::points_file::fieldText(c.text, c.separator), c.field);
  }
}

TEST(PointsFile, WrittenPointsReadBackAsTheyWere) {
  formats::points_file::Rows rows;
  // Fills the whole table with the values of unused rows; they are written too, so the count read
  // back is the full kFitPoints.
  for (auto& row : rows) row = {"0", "0", "100"};
  rows[0] = {"45", "25.5", "80"};
  rows[7] = {"-10", "1e2", "99.25"};
  rows[19] = {"0.5", "0", "100"};
  const std::string csv = formats::points_file::pointsCsv(rows);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), formats::points_file::kHeader);
  EXPECT_EQ(csv.back(), '\n');
  const formats::points_file::Points read = parsePoints(csv);
  EXPECT_EQ(read.count, model::engine::kFitPoints);
  // Compares texts, so 1e2 must come back as written and not as 100.
  EXPECT_EQ(read.texts, rows);
  EXPECT_EQ(read.lines[0], 2);
  EXPECT_EQ(read.lines[19], 21);
}

}  // namespace
