/*
 * Converts between text and extended numbers without regard to the process locale. Parsing checks
 * the syntax itself while it rewrites the text in C notation, and only then lets the C library
 * compute the value. Formatting starts from 15 decimal digits and lays them out plainly or with an
 * exponent, which the integer writer supplies. The caller passes the decimal separator in both
 * directions, and it may be longer than one character.
 */
#include "core/numtext.h"

#include "core/decimal_digits.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace numtext {

namespace {

// A "C" locale object, so that the C library's conversions use '.' whatever
// the process locale is.
locale_t cLocale() {
  // Created on the first call and kept for the life of the process, so later conversions reuse it.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

namespace {
std::string conversionMessage(std::string_view text) {
  std::string message;
  message.reserve(text.size() + 40);
  message.append(1, '\'').append(text).append("' is not a valid floating point value");
  return message;
}
}  // namespace

ConversionError::ConversionError(std::string_view text)
    : std::runtime_error(conversionMessage(text)), text_(text), message_(conversionMessage(text)) {}

long double textToNumber(std::string_view text, std::string_view decimalSeparator) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  const std::string_view body = text.substr(begin, end - begin);

  // Rebuild the number in the C library's notation while checking the syntax.
  std::string normal;
  normal.reserve(body.size() + 2);
  std::size_t i = 0;
  if (i < body.size() && (body[i] == '+' || body[i] == '-')) normal += body[i++];
  bool digits = false;
  bool separator = false;
  // Takes digits and at most one separator; a second one ends the loop and is rejected as leftover
  // text below. An empty separator is ruled out because it would match at any position.
  for (;;) {
    if (i < body.size() && isDigit(body[i])) {
      normal += body[i++];
      digits = true;
    } else if (!separator && !decimalSeparator.empty() &&
               body.substr(i, decimalSeparator.size()) == decimalSeparator) {
      normal += '.';
      i += decimalSeparator.size();
      separator = true;
    } else {
      break;
    }
  }
  if (!digits && !separator) throw ConversionError(text);
  if (!digits) normal += '0';  // a lone separator reads as 0
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) normal += body[i++];
    bool expDigits = false;
    while (i < body.size() && isDigit(body[i])) {
      normal += body[i++];
      expDigits = true;
    }
    if (!expDigits) throw ConversionError(text);
  }
  // Anything unread is an error: an inner space, a second separator, or the x of "0x10", which the
  // C library would accept.
  if (i != body.size()) throw ConversionError(text);

  errno = 0;
  char* stop = nullptr;
  const long double value = strtold_l(normal.c_str(), &stop, cLocale());
  // An overflow such as 1e5000 comes back infinite and is refused, while 1e-5000 underflows to 0
  // and is accepted.
  if (stop != normal.c_str() + normal.size() || !std::isfinite(value)) throw ConversionError(text);
  return value;
}

// Appends to `out` and keeps what is there. Zero, NaN and the infinities are settled first, so
// only finite nonzero values reach the digit conversion; negative zero prints as "0".
void appendNumberText(std::string& out, long double value, std::string_view decimalSeparator) {
  if (value == 0) {
    out += '0';
    return;
  }
  if (std::isnan(value)) {
    out += "NAN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
    return;
  }

  // 15 significant digits from the exact binary value, a tie away from zero.
  const DecimalDigits d = decimalDigits(value);
  char digitChars[15];
  // The remainder yields the lowest digit first, hence the filling from the right.
  std::uint64_t rest = d.significand;
  for (int i = 14; i >= 0; --i) {
    digitChars[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  std::size_t length = 15;
  while (length > 1 && digitChars[length - 1] == '0') --length;
  const std::string_view digits(digitChars, length);
  const int exponent = d.exponent;

  if (d.negative) out += '-';
  // `exponent` is the power of ten of the first digit. Digits "15" with exponent 3 are padded to
  // "1500"; "12345" with exponent 2 splits after three digits into 123.45; "12" with exponent -4
  // gets three zeros after the separator, 0.00012.
  if (exponent >= -4 && exponent < 15) {
    if (exponent >= 0) {
      const std::size_t intLen = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= intLen) {
        out += digits;
        out.append(intLen - digits.size(), '0');
      } else {
        out += digits.substr(0, intLen);
        out += decimalSeparator;
        out += digits.substr(intLen);
      }
    } else {
      out += '0';
      out += decimalSeparator;
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
  } else {
    // One digit, the separator only if more follow, then the exponent without plus sign or
    // padding: 1.5E20, 1E-7.
    out += digits[0];
    if (digits.size() > 1) {
      out += decimalSeparator;
      out += digits.substr(1);
    }
    out += 'E';
    if (exponent < 0) out += '-';
    out += integerText(exponent < 0 ? -exponent : exponent);
  }
}

std::string numberText(long double value, std::string_view decimalSeparator) {
  std::string out;
  out.reserve(24 + decimalSeparator.size());
  appendNumberText(out, value, decimalSeparator);
  return out;
}

std::string integerText(std::int64_t value) {
  // std::to_string follows the C library's locale only for floating point;
  // integers have no separators, but build the text by hand to be certain.
  const bool negative = value < 0;
  // Negating as unsigned keeps the smallest int64 well defined: its magnitude, 2^63, does not fit
  // the signed type.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value)
                                     : static_cast<std::uint64_t>(value);
  std::string digits;
  // Runs at least once, so 0 gives "0".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  return negative ? "-" + digits : digits;
}

}  // namespace numtext
