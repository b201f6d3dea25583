// The fit's input from what a user typed: twenty points as texts
// (temperature, days, percent left) and the three boxes of the
// approximation dialog. The dialog and the command-line tool convert them
// here, so both store the same bits and refuse with the same messages.
//
// Conversion is cell by cell, each value stored into the model's points as
// soon as it is converted (a row's percent, then its days, then its
// temperature, rows in order): a bad cell leaves the points before it in
// place. Then the focus and the step, typed in percent, become fractions
// (the product in extended with the extended number nearest 0.01, rounded
// to double), and the error bound is read as typed.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/fit/fit.h"
#include "core/model/engine.h"

namespace fit {

struct FitTexts {
  // Per point: temperature (°C), days, percent left, as typed.
  std::array<std::array<std::string, 3>, kFitPoints> points;
  std::string focus;     // ± percent around the current parameters
  std::string accuracy;  // the grid's step, percent
  std::string maxErr;    // the bound on the relative error, a fraction
};

// Converts with the given decimal separator, stores the points into
// s.xySet and returns the search's input from s. Raises the conversion's
// text::numtext::ConversionError, or the overflow of a value beyond double, with
// its message unchanged. While a point is being converted, `*row` (if
// given) holds its index from 0, and is empty otherwise.
FitInput convertFitTexts(const FitTexts& texts, std::string_view separator, State& s,
                         std::optional<std::size_t>* row = nullptr);

}  // namespace fit
