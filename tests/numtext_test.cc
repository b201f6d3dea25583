/*
 * Checks the conversions between decimal text and extended-precision numbers in both directions,
 * with the decimal separator passed in by the caller. Reading must give the nearest extended value
 * or throw a ConversionError that quotes the text; writing gives at most 15 significant digits.
 * The last test switches the process locale to show that neither direction depends on it.
 */
#include "core/text/numtext.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using text::numtext::ConversionError;
using text::numtext::integerText;
using text::numtext::numberText;
using text::numtext::textToNumber;

// Spaces around the number are ignored and digits may be missing on either side of the separator,
// so a lone point reads as 0. A value too small, 1e-5000, becomes 0, whereas 1e5000 is refused
// further down.
TEST(TextToNumber, AcceptsTheProgramsNotation) {
  struct Case {
    std::string text;
    long double value;
  } cases[] = {
      {"1", 1},          {" 1.5 ", 1.5L},    {"-2", -2},         {"+3", 3},
      {".", 0},          {"5.", 5},          {".5", 0.5L},       {"1e5", 1e5L},
      {"1E-5", 1e-5L},   {"1.5e+3", 1500},   {"-.25", -0.25L},   {"  .  ", 0},
      {"0007", 7},       {"1e0005", 1e5L},   {"0.401157", 0.401157L},
      {"1e-5000", 0},    {"2.5E4931", 2.5e4931L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(textToNumber(c.text, "."), c.value);
  }
}

// The result is the extended value nearest to the decimal text, not the
// nearest double widened.
TEST(TextToNumber, GivesTheNearestExtendedValue) {
  EXPECT_EQ(textToNumber("0.1", "."), 0.1L);
  // The double 0.1 is off by about 5.6e-18, which extended precision can tell apart, so a reader
  // going through double fails here.
  EXPECT_NE(textToNumber("0.1", "."), static_cast<long double>(0.1));
  EXPECT_EQ(textToNumber("0.06973", "."), 0.06973L);
  EXPECT_EQ(textToNumber("123456789012345678901234567890", "."),
            123456789012345678901234567890.0L);
}

TEST(TextToNumber, RefusesEverythingElseWithTheExactMessage) {
  // The last text is built with its length, so its zero byte counts: a reader that stopped there
  // would take it for 1.
  const std::string texts[] = {"",    " ",      "-",     "+",    "abc",  "1,5",  "1.2.3",
                               "1e",  "e5",     "1e+",   "--1",  "1 2",  "0x10", "inf",
                               "NaN", "1e5000", "-1e5000", "1..", "\xef\xbc\x91",
                               std::string("1\0", 2)};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    try {
      textToNumber(text, ".");
      ADD_FAILURE() << "accepted";
    } catch (const ConversionError& e) {
      EXPECT_EQ(e.message(), "'" + text + "' is not a valid floating point value");
    }
  }
}

TEST(TextToNumber, UsesTheGivenDecimalSeparator) {
  EXPECT_EQ(textToNumber("1,5", ","), 1.5L);
  EXPECT_EQ(textToNumber(",", ","), 0);
  EXPECT_THROW(textToNumber("1.5", ","), ConversionError);
}

// 0.0001 and 999999999999999 still print plainly, 0.00001 and 1E15 with an exponent. The choice
// follows the rounded value. 1234567890123.125 has 16 digits and ends in a tie: away from zero
// gives .13, where half-to-even would give .12.
TEST(NumberText, GeneralFormat) {
  struct Case {
    long double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {0.4f, "0.400000005960464"},  // the single nearest to 0.4, widened exactly
      {0.1f, "0.100000001490116"},
      {1.5e-5L, "1.5E-5"},
      {-1.5e-5L, "-1.5E-5"},
      {2e20L, "2E20"},
      {0.0001L, "0.0001"},
      {0.00001L, "1E-5"},
      {1e15L, "1E15"},
      {999999999999999.0L, "999999999999999"},
      {999999999999999.9L, "1E15"},  // rounding to 15 digits carries into 10^15
      {123456789012345678.0L, "1.23456789012346E17"},
      {1.0L / 3, "0.333333333333333"},
      {600.0L / 3600, "0.166666666666667"},
      {-2.5L, "-2.5"},
      {3600, "3600"},
      {1e-300L, "1E-300"},
      {1.25e4000L, "1.25E4000"},
      {0.06310565L, "0.06310565"},
      // Exact ties at the 16th digit go away from zero.
      {2822.341064453125f, "2822.34106445313"},
      {-2822.341064453125f, "-2822.34106445313"},
      {12.45709228515625f, "12.4570922851563"},
      {1234567890123.125L, "1234567890123.13"},
      {100000000000000500000.0L, "1.00000000000001E20"},
      {999999999999999.5L, "1E15"},
      // Just below a tie rounds down.
      {std::nextafter(12.45709228515625L, 0.0L), "12.4570922851562"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(numberText(c.value, "."), c.text);
  }
  EXPECT_EQ(numberText(0.5L, ","), "0,5");
  EXPECT_EQ(numberText(-1.5e-5L, ","), "-1,5E-5");
  // Any separator, however long.
  const std::string longSeparator(40, '#');
  EXPECT_EQ(numberText(-0.000123456789012345L, longSeparator),
            "-0" + longSeparator + "000123456789012345");
}

// Compares texts, not values: 15 digits cannot restore every extended value, but reading them and
// writing again must reproduce them. The largest value rounds down at 15 digits, to
// 1.18973149535723E4932, so reading it back does not overflow.
TEST(NumberText, ReadsBackToTheSameText) {
  const long double values[] = {0.401157L, 1.0L / 7, 2.0L / 3, -1e-7L, 6.02214076e23L,
                                std::numeric_limits<long double>::max(),
                                std::numeric_limits<long double>::denorm_min(), 0.4f};
  for (long double v : values) {
    const std::string text = numberText(v, ".");
    SCOPED_TRACE(text);
    EXPECT_EQ(numberText(textToNumber(text, "."), "."), text);
  }
}

TEST(IntegerText, PlainDecimal) {
  EXPECT_EQ(integerText(0), "0");
  EXPECT_EQ(integerText(512000), "512000");
  EXPECT_EQ(integerText(-970299), "-970299");
  // The lowest int64 has no positive counterpart, so negating it before writing the digits would
  // overflow.
  EXPECT_EQ(integerText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

// Under a locale with a comma, the C library's conversions change; ours must not.
TEST(NumberText, IndependentOfTheProcessLocale) {
  const char* previous = setlocale(LC_ALL, nullptr);
  // Copied at once, since the string setlocale returns may be overwritten by the next call.
  const std::string saved = previous ? previous : "C";
  if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
  EXPECT_EQ(numberText(1.5L, "."), "1.5");
  EXPECT_EQ(numberText(1.5L, ","), "1,5");
  EXPECT_EQ(textToNumber("2.25", "."), 2.25L);
  EXPECT_EQ(textToNumber("2,25", ","), 2.25L);
  // The checks above are non-fatal, so a mismatch still reaches this line and later tests keep
  // their locale.
  setlocale(LC_ALL, saved.c_str());
}

}  // namespace
