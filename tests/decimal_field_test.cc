/*
 * Checks the fast decimal reader against numtext, which serves as the reference for both values
 * and refusals. Both tests pass their texts to one helper, which runs the two readers in turn and
 * compares the outcomes. One test uses a fixed list of edge cases, the other random texts from a
 * fixed seed.
 */
#include "core/text/decimal_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "core/numeric/numeric.h"
#include "core/text/numtext.h"

namespace {

// The fast reading must give numtext's bits, or numtext's refusal, for
// every text: a profile's "500" and the load box's "500" are one value.
void expectSameAsNumtext(const std::string& text) {
  SCOPED_TRACE(text);
  long double expected = 0;
  // Stays empty when numtext accepts the text, so a later refusal by the fast reader alone fails
  // on its non-empty message.
  std::string refusal;
  try {
    expected = text::numtext::textToNumber(text, ".");
  } catch (const text::numtext::ConversionError& e) {
    refusal = e.message();
  }
  try {
    const long double got = text::decimal_field::value(text);
    EXPECT_TRUE(refusal.empty()) << "accepted what numtext refuses";
    EXPECT_TRUE(numeric::sameValue(got, expected)) << got << " vs " << expected;
  } catch (const text::numtext::ConversionError& e) {
    EXPECT_EQ(e.message(), refusal);
  }
}

TEST(DecimalField, AgreesWithNumtextOnChosenTexts) {
  // The explicit length keeps the NUL in "1\0"; a plain literal would end before it and test just
  // "1".
  const std::string texts[] = {
      "0", "-0", "+0", "0.0", ".", "-.", "5.", ".5", " 12.5 ", "0.1", "0.401157", "1e5",
      "1E-5", "-2.5e+3", "9999999999999999999", "18446744073709551615",
      "12345678901234567890", "1234567890123456789.5", "0.00000000000000000000001234",
      "1e27", "1e28", "1e-27", "1e-28", "123e-30", "1e4931", "1e5000", "1e-5000", "0e99999",
      "00000000000000000000000001", "1.0000000000000000000000", "3600", "-200", "nan", "inf",
      "-inf", "NaN", "1,5", "", " ", "-", "+", "e5", "1e", "1e+", "1..2", "0x10", "1 2",
      std::string("1\0", 2), "\t1", "1\t", "1e0000000000000000000005",
  };
  for (const std::string& text : texts) expectSameAsNumtext(text);
}

// Random decimal texts of every shape the fast path takes or declines.
TEST(DecimalField, AgreesWithNumtextOnRandomTexts) {
  std::mt19937_64 random(12);
  const char alphabet[] = "0123456789";
  for (int n = 0; n < 200000; ++n) {
    std::string text;
    if (random() % 4 == 0) text += random() % 2 ? '-' : '+';
    // Zero to 21 digits: none can leave texts such as "" or "-e5", while 21 exceed what 64 bits
    // hold.
    const int whole = static_cast<int>(random() % 22);
    for (int i = 0; i < whole; ++i) text += alphabet[random() % 10];
    if (random() % 2) {
      text += '.';
      const int fraction = static_cast<int>(random() % 22);
      for (int i = 0; i < fraction; ++i) text += alphabet[random() % 10];
    }
    if (random() % 3 == 0) {
      text += random() % 2 ? 'e' : 'E';
      if (random() % 2) text += random() % 2 ? '-' : '+';
      text += std::to_string(random() % 40);
    }
    expectSameAsNumtext(text);
    // EXPECT failures don't stop the loop, so this ends it at the first mismatching text.
    if (HasFailure()) return;
  }
}

}  // namespace
