/*
 * Converts between text and extended numbers without depending on the process locale; the caller
 * supplies the decimal separator. Reading checks the grammar while it rewrites the text in C
 * notation, then leaves the rounding to strtold_l. Writing takes 15 rounded digits from
 * decimalDigits, drops the trailing zeros and lays out the rest in plain or exponent form.
 */
#include "core/text/numtext.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/text/decimal_digits.h"

namespace text::numtext {

namespace {

// A "C" locale object, so that the C library's conversions use '.' whatever
// the process locale is.
locale_t cLocale() {
  // Created on the first call and kept for the life of the process, so conversions do not pay for
  // a new locale each time.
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
  // Takes digits and at most one separator, which may be several bytes long. With a comma, "1,5"
  // becomes "1.5"; in "1,5,2" the loop stops at the second comma and the leftover text is refused
  // below. An empty separator matches nothing, so only whole digits are read.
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
    // "1e" and "1e+" are refused here rather than read as 1.
    if (!expDigits) throw ConversionError(text);
  }
  if (i != body.size()) throw ConversionError(text);

  errno = 0;
  char* stop = nullptr;
  const long double value = strtold_l(normal.c_str(), &stop, cLocale());
  // A number too large for the type, such as "1e5000", comes back infinite and is refused; one too
  // small comes back as zero or a denormal and is accepted.
  if (stop != normal.c_str() + normal.size() || !std::isfinite(value)) throw ConversionError(text);
  return value;
}

void appendNumberText(std::string& out, long double value, std::string_view decimalSeparator) {
  // Zero, NaN and the infinities must be handled before decimalDigits, which needs a finite
  // nonzero value. Negative zero also compares equal to 0, so it is written without a sign.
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
  char digits[15];
  std::uint64_t rest = d.significand;
  for (int i = 14; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  // The first digit always stays: for 1500 the digits are 15 and thirteen zeros, and length ends
  // as 2.
  std::size_t length = 15;
  while (length > 1 && digits[length - 1] == '0') --length;
  const int exponent = d.exponent;

  // The text is built in a buffer and appended once: a trace appends hundreds
  // of thousands. Sign, "0", separator, 4 zeros and 15 digits, or sign,
  // digit, separator, 14 digits, "E-4951": within 64 bytes and the separator.
  char local[80];
  std::string large;
  char* buffer = local;
  // The local buffer leaves 16 bytes for the separator; a longer one needs the heap.
  if (decimalSeparator.size() > sizeof local - 64) {
    large.resize(64 + decimalSeparator.size());
    buffer = large.data();
  }
  char* p = buffer;
  const auto put = [&p](const char* from, std::size_t count) {
    std::memcpy(p, from, count);
    p += count;
  };
  if (d.negative) *p++ = '-';
  // Plain notation runs from 0.0001 up to 15 integer digits; 0.00001 becomes 1E-5 and 10^15
  // becomes 1E15.
  if (exponent >= -4 && exponent < 15) {
    if (exponent >= 0) {
      const std::size_t intLen = static_cast<std::size_t>(exponent) + 1;
      // 1500 has exponent 3, so intLen is 4 and its two digits are padded with two zeros. 15.25
      // has intLen 2 and splits into "15" and "25" around the separator.
      if (length <= intLen) {
        put(digits, length);
        std::memset(p, '0', intLen - length);
        p += intLen - length;
      } else {
        put(digits, intLen);
        put(decimalSeparator.data(), decimalSeparator.size());
        put(digits + intLen, length - intLen);
      }
    } else {
      *p++ = '0';
      put(decimalSeparator.data(), decimalSeparator.size());
      // 0.0025 has exponent -3, which gives two zeros between the separator and "25".
      const std::size_t zeros = static_cast<std::size_t>(-exponent - 1);
      std::memset(p, '0', zeros);
      p += zeros;
      put(digits, length);
    }
  } else {
    *p++ = digits[0];
    if (length > 1) {
      put(decimalSeparator.data(), decimalSeparator.size());
      put(digits + 1, length - 1);
    }
    *p++ = 'E';
    if (exponent < 0) *p++ = '-';
    const std::string magnitude = integerText(exponent < 0 ? -exponent : exponent);
    put(magnitude.data(), magnitude.size());
  }
  out.append(buffer, static_cast<std::size_t>(p - buffer));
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
  // Negated as unsigned, because the magnitude of the smallest int64_t, 2^63, does not fit the
  // signed type.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value)
                                     : static_cast<std::uint64_t>(value);
  std::string digits;
  // The body runs at least once, so that 0 gives "0" and not an empty text.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  return negative ? "-" + digits : digits;
}

std::string withSeparator(std::string_view pointText, std::string_view decimalSeparator) {
  std::string text;
  text.reserve(pointText.size() + decimalSeparator.size());
  // Each point is replaced and everything else is copied as it is, with no check that the text is
  // a number.
  for (const char c : pointText) {
    if (c == '.')
      text += decimalSeparator;
    else
      text += c;
  }
  return text;
}

}  // namespace text::numtext
