// Fuzzes text to number and number text: no input may crash, hang or hit
// undefined behaviour; an accepted text gives a finite value; and every
// finite extended value's 15-digit text reads back to a value with the same
// text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/text/numtext.h"

namespace {

void checkRoundTrip(long double value, const char* separator) {
  if (!std::isfinite(value)) return;
  const std::string text = text::numtext::numberText(value, separator);
  const long double back = text::numtext::textToNumber(text, separator);
  if (text::numtext::numberText(back, separator) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* separator : {".", ","}) {
    try {
      const long double value = text::numtext::textToNumber(text, separator);
      if (!std::isfinite(value)) std::abort();
      checkRoundTrip(value, separator);
    } catch (const text::numtext::ConversionError&) {
    }
  }
  // The first ten bytes as an extended bit pattern.
  if (size >= 10) {
    long double value = 0;
    std::memcpy(&value, data, 10);
    checkRoundTrip(value, ".");
  }
  return 0;
}
