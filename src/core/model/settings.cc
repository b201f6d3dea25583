/*
 * Finds a setting's key by name, and uses the key's table row to localise its default text or
 * convert a box's number for the model.
 */
#include "core/model/settings.h"

#include "core/numeric/numeric.h"
#include "core/text/numtext.h"

namespace model::settings {

namespace {
// The table lists every key once, in the order of the enumeration, so that
// row() is an index.
constexpr bool keysInOrder() {
  for (std::size_t i = 0; i < kSettings.size(); ++i)
    if (static_cast<std::size_t>(kSettings[i].key) != i) return false;
  return true;
}
// A row out of place stops the build here; otherwise row() would hand back another setting's
// default text and conversion.
static_assert(keysInOrder());
}  // namespace

std::optional<Key> find(std::string_view name) {
  for (const Setting& s : kSettings)
    if (s.name == name) return s.key;
  return std::nullopt;
}

std::string defaultText(Key key, std::string_view decimalSeparator) {
  return text::numtext::withSeparator(row(key).defaultText, decimalSeparator);
}

long double convert(Key key, long double value) {
  using numeric::Ext;
  const Ext v(value);
  switch (row(key).conversion) {
    case Conversion::Reciprocal:
      return (Ext(1) / v).value();
    case Conversion::ReciprocalMinutes:
      // Minutes become seconds before the division: the default 5 gives 1 / 300 per second.
      return (Ext(1) / (v * 60)).value();
    case Conversion::Milli:
      return (v / 1000).value();
    case Conversion::Micro:
      return (v / 1000000).value();
    case Conversion::Single:
      return numeric::toSingle(v);
    // These two leave the switch, so the number is returned unchanged.
    case Conversion::None:
    case Conversion::Flag:
      break;
  }
  return value;
}

}  // namespace model::settings
