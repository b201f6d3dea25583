// A number field of a data file (a profile's rows), read fast.
//
// The text is read exactly as numtext::textToNumber reads it with '.' as the
// decimal separator (the same grammar, the same value, the same refusal), so
// that a current typed into a file and the same text typed into an edit box
// give the same bits. A log holds millions of such fields, so the common
// case (at most 19 significant digits and a decimal exponent within ±27) is
// done here in one rounding: the significand is an exact 64-bit integer and
// 10^k is exact in extended for k ≤ 27, so one correctly rounded multiply
// or divide gives the nearest extended value. Everything else goes to
// numtext.
#pragma once

#include <string_view>

namespace text::decimal_field {

// The value of the text; throws numtext::ConversionError like textToNumber.
long double value(std::string_view text);

}  // namespace text::decimal_field
