// A test name for a row of a parameterised table, from the row's
// description: letters and digits kept, everything else '_'.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace testing_support {

inline std::string rowName(std::string_view description) {
  std::string name;
  for (const char c : description) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace testing_support
