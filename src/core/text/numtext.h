// Text to number and number text, as every edit box and grid cell uses them.
//
// Accepted: optional spaces, an optional sign, digits with at most one decimal
// separator, an optional exponent (E or e, optional sign, digits), optional
// spaces. A lone separator reads as 0. No thousands separators. The result is
// the extended value nearest to the decimal text. Anything else, and any text
// whose value lies beyond the extended range, fails with the message
// "'TEXT' is not a valid floating point value". Values below the smallest
// denormal read as 0, as underflow does everywhere in the model.
//
// The decimal separator is a parameter: the desktop program passes the user's
// locale's, the command-line tool '.'. Nothing here depends on the C library's
// locale.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace text::numtext {

class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(std::string_view text);
  const std::string& text() const { return text_; }
  // The whole message; unlike what(), it keeps a NUL inside the text.
  const std::string& message() const { return message_; }

 private:
  std::string text_;
  std::string message_;
};

// Reads a number; throws ConversionError.
long double textToNumber(std::string_view text, std::string_view decimalSeparator = ".");

// The general number format: at most 15 significant digits, rounded with a
// value exactly halfway going away from zero, without trailing zeros; fixed notation for 0 and magnitudes from 0.0001 up to below
// 10^15, otherwise one digit, the further digits, E and the exponent
// (1.5E-5, 2E20). A single value passed here is widened exactly, so it shows
// its exact value to 15 digits.
std::string numberText(long double value, std::string_view decimalSeparator = ".");

// The same text appended to `out`, for writers of many numbers (a trace)
// that reuse one buffer.
void appendNumberText(std::string& out, long double value, std::string_view decimalSeparator = ".");

// A number text written with a point (a default in the settings table), with
// the point replaced by `decimalSeparator`: the form a box shows under the
// user's locale, which textToNumber with that separator reads to the same
// value. Texts without a point come back unchanged.
std::string withSeparator(std::string_view pointText, std::string_view decimalSeparator);

// Plain decimal text of an integer, with a leading minus sign when negative.
std::string integerText(std::int64_t value);

}  // namespace text::numtext
