/*
 * Exercises the conversion of a fit's texts, twenty rows of three cells plus three boxes, into
 * numbers. Each case starts from a set of valid texts, replaces the ones it examines, and then
 * looks at both outputs: the points written into the model state and the returned input. The
 * failing cases also check how far the writing got and which zero-based row was reported.
 */
#include "core/fit/fit_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "core/model/engine.h"
#include "core/model/model.h"
#include "core/numeric/numeric.h"
#include "core/text/numtext.h"

namespace {

bool samePoint(const model::engine::XYPoint& a, const model::engine::XYPoint& b) {
  return a.temperature == b.temperature && a.days == b.days && a.percent == b.percent;
}

// Holds 0.1 with a decimal point, so a test using another separator has to replace maxErr.
fit::FitTexts neutralTexts() {
  using namespace std::string_literals;
  fit::FitTexts texts;
  for (auto& row : texts.points) row = {"0", "0", "100"};
  texts.focus = "20"s;
  texts.accuracy = "5"s;
  texts.maxErr = "0.1"s;
  return texts;
}

TEST(FitTextsTest, ConvertsWithTheGivenSeparator) {
  model::engine::Model model;
  fit::FitTexts texts = neutralTexts();
  texts.points[0] = {"-12,5", "40,25", "87,5"};
  texts.points[19] = {"1e1", "2", "3"};
  texts.focus = "12,5";
  texts.accuracy = "0,3";
  texts.maxErr = "0,07";
  const fit::FitInput input = fit::convertFitTexts(texts, ",", model.state);
  EXPECT_EQ(model.state.xySet[0].temperature, -12.5);
  EXPECT_EQ(model.state.xySet[0].days, 40.25);
  EXPECT_EQ(model.state.xySet[0].percent, 87.5);
  EXPECT_EQ(model.state.xySet[19].temperature, 10.0);
  for (std::size_t r = 0; r < input.points.size(); ++r)
    EXPECT_TRUE(samePoint(input.points[r], model.state.xySet[r])) << "row " << r;
  // Percent figures become fractions through extended precision: the
  // product rounded once to double.
  EXPECT_EQ(input.focus, static_cast<double>(12.5L * 0.01L));
  EXPECT_EQ(input.step, static_cast<double>(0.3L * 0.01L));
  // Unlike focus and accuracy, maxErr is not a percent figure: 0,07 stays 0.07.
  EXPECT_EQ(input.maxErr, 0.07);
}

// A bad cell raises numtext's own error and leaves every cell converted
// before it stored: a row's percent first, then its days, then its
// temperature.
TEST(FitTextsTest, ABadCellLeavesTheCellsBeforeItInPlace) {
  struct Case {
    const char* name;
    std::size_t row;
    std::size_t column;  // temperature, days, percent
    // No flag for temperature: it is converted last in its row, so a bad cell anywhere in the row
    // leaves it unwritten.
    bool percentStored, daysStored;
  };
  const Case cases[] = {
      {"percent of the first row", 0, 2, false, false},
      {"days of the fourth row", 3, 1, true, false},
      {"temperature of the last row", 19, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::engine::Model model;
    // The -1 marks cells not yet written, as the texts supply only 7, 8 and 9. With days bad in
    // row 3, rows 0 to 2 hold 7, 8, 9, row 3 holds -1, -1, 9 and row 4 is still all -1.
    for (auto& p : model.state.xySet) p = {-1, -1, -1};
    fit::FitTexts texts = neutralTexts();
    for (auto& row : texts.points) row = {"7", "8", "9"};
    texts.points[c.row][c.column] = "1.2x";
    std::optional<std::size_t> row;
    try {
      fit::convertFitTexts(texts, ".", model.state, &row);
      ADD_FAILURE() << "no error";
    } catch (const text::numtext::ConversionError& e) {
      // Converting the same text directly supplies the expected message, so its wording is not
      // repeated here.
      try {
        text::numtext::textToNumber("1.2x", ".");
      } catch (const text::numtext::ConversionError& direct) {
        EXPECT_EQ(e.message(), direct.message());
      }
    }
    ASSERT_EQ(row, c.row);
    for (std::size_t r = 0; r < c.row; ++r)
      EXPECT_TRUE(samePoint(model.state.xySet[r], {7, 8, 9})) << "row " << r;
    const model::engine::XYPoint& bad = model.state.xySet[c.row];
    EXPECT_EQ(bad.percent, c.percentStored ? 9 : -1);
    EXPECT_EQ(bad.days, c.daysStored ? 8 : -1);
    EXPECT_EQ(bad.temperature, -1);
    // The last row has no successor to look at.
    if (c.row + 1 < model.state.xySet.size()) {
      EXPECT_TRUE(samePoint(model.state.xySet[c.row + 1], {-1, -1, -1}));
    }
  }
}

TEST(FitTextsTest, ABadBoxIsRaisedAfterEveryPointIsStored) {
  for (const auto& [name, which] : {std::pair{"focus", 0}, {"accuracy", 1}, {"maxErr", 2}}) {
    SCOPED_TRACE(name);
    model::engine::Model model;
    fit::FitTexts texts = neutralTexts();
    texts.points[19] = {"1", "2", "3"};
    (which == 0 ? texts.focus : which == 1 ? texts.accuracy : texts.maxErr) = "";
    // Starting from 5 shows that the call itself clears the row when the fault lies in a box.
    std::optional<std::size_t> row = 5;
    EXPECT_THROW(fit::convertFitTexts(texts, ".", model.state, &row),
                 text::numtext::ConversionError);
    EXPECT_EQ(row, std::nullopt);
    EXPECT_TRUE(samePoint(model.state.xySet[19], {1, 2, 3}));
  }
}

TEST(FitTextsTest, AValueBeyondDoubleIsAnOverflow) {
  model::engine::Model model;
  fit::FitTexts texts = neutralTexts();
  // Well formed, but above double's largest value of about 1.8e308, so the error type differs from
  // that of a malformed text while the row is still reported.
  texts.points[2][1] = "1e400";
  std::optional<std::size_t> row;
  EXPECT_THROW(fit::convertFitTexts(texts, ".", model.state, &row), numeric::FloatingPointError);
  EXPECT_EQ(row, 2u);
}

}  // namespace
