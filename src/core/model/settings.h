// Every setting a user can give, as data: the control window's boxes, the
// approximation dialog's boxes and the check boxes, each with its name (the
// control's name, and NAME in the command-line tool), its default text, its
// unit, what it means and how its number converts into the model's units.
// The window builds its boxes from this table, the tool parses and lists its
// NAME=TEXT arguments from it, and the tests and benchmarks take their
// defaults from it; a new setting is one row.
//
// Code asks for a setting by its Key, never by a string, so a misspelt name
// fails to compile instead of failing during a run.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/engine.h"

namespace model::settings {

// The settings, named as their controls are.
enum class Key {
  // Read by a run at its start, in this order.
  inpsLoadPeriod,
  inpsLoadMag,
  inpsLoadDCbias,
  inpsTempFreq,
  inpsTempMag,
  inpsTempDC,
  inpsSchmitt,
  inpsSchmittTh,
  inpsTrickleCurr,
  inpsOfs,
  inpsDays,
  inpsRsense,
  chkRandomFreq,
  // Read by a run at every gauge sub-sample.
  M_ADC,
  M_Efficiency,
  // The self-discharge law and the plots.
  inpk,
  inpSelfDischarge,
  inpSelDisSpread,
  inpKb,
  inpDischTime,
  // The efficiency law's boxes; the model keeps its own constants.
  inpTofs,
  inpEDTk,
  inpEDTdc,
  inpDisRateK,
  inpsDisRateK,
  // The approximation dialog.
  inpApproxFocus,
  inpApproxAccuracy,
  inpMaxApproxErr,
  // The dialog's test field; the temperature first, so that a session's
  // texts, applied in this order, evaluate the law once with both new.
  inpTestQtemp,
  inpTestQt,
  // The gauge's converter, read by a run at its start after the others.
  adcBits,
  adcOffset,
  adcGainPct,
};

enum class Kind { EditBox, CheckBox };

// Where a setting is read.
enum class Use {
  RunStart,  // by a run, at its start
  RunLive,   // by a run, at every gauge sub-sample
  Plot,      // by the characteristic plots (and the fit's start values)
  Display,   // shown in the window only
  Fit,       // by the approximation dialog
  FitProbe,  // by the approximation dialog's test field only
  Hardware,  // by a run, at its start, after the RunStart settings: the
             // gauge's converter, in its own small window
};

// How the number of a box's text becomes the model's value.
enum class Conversion {
  None,               // taken as it is
  Reciprocal,         // a period in s becomes a frequency in 1/s
  ReciprocalMinutes,  // a period in min becomes a frequency in 1/s
  Milli,              // m·CA becomes CA
  Micro,              // µ·CA becomes CA
  Single,             // rounded to single precision, as the gauge keeps it
  Flag,               // a check box: checked or not
};

struct Setting {
  Key key;
  std::string_view name;
  Kind kind;
  Use use;
  std::string_view defaultText;  // a check box's is "1" (checked) or "0"
  std::string_view unit;
  std::string_view meaning;
  Conversion conversion;
};

inline constexpr std::array<Setting, 33> kSettings{{
    {Key::inpsLoadPeriod, "inpsLoadPeriod", Kind::EditBox, Use::RunStart, "100", "s",
     "period of the load sine", Conversion::Reciprocal},
    {Key::inpsLoadMag, "inpsLoadMag", Kind::EditBox, Use::RunStart, "0", "mCA",
     "magnitude of the load sine", Conversion::Milli},
    {Key::inpsLoadDCbias, "inpsLoadDCbias", Kind::EditBox, Use::RunStart, "0.01", "mCA",
     "DC bias of the load", Conversion::Milli},
    {Key::inpsTempFreq, "inpsTempFreq", Kind::EditBox, Use::RunStart, "5", "min",
     "period of the temperature sine", Conversion::ReciprocalMinutes},
    {Key::inpsTempMag, "inpsTempMag", Kind::EditBox, Use::RunStart, "10", "°C",
     "magnitude of the temperature sine", Conversion::None},
    {Key::inpsTempDC, "inpsTempDC", Kind::EditBox, Use::RunStart, "50", "°C", "mean temperature",
     Conversion::None},
    {Key::inpsSchmitt, "inpsSchmitt", Kind::CheckBox, Use::RunStart, "0", "",
     "square-wave load: the sine against a threshold", Conversion::Flag},
    {Key::inpsSchmittTh, "inpsSchmittTh", Kind::EditBox, Use::RunStart, "0.99", "mCA",
     "threshold of the square-wave load", Conversion::Milli},
    {Key::inpsTrickleCurr, "inpsTrickleCurr", Kind::EditBox, Use::RunStart, "100", "µCA",
     "continuous trickle current", Conversion::Micro},
    {Key::inpsOfs, "inpsOfs", Kind::EditBox, Use::RunStart, "0.401157", "",
     "the gauge's self-discharge offset (a run writes the learned one)", Conversion::Single},
    {Key::inpsDays, "inpsDays", Kind::EditBox, Use::RunStart, "50", "days",
     "span of the time graph", Conversion::None},
    {Key::inpsRsense, "inpsRsense", Kind::EditBox, Use::RunStart, "1", "V/CA",
     "sense resistor of the converter", Conversion::None},
    {Key::chkRandomFreq, "chkRandomFreq", Kind::CheckBox, Use::RunStart, "1", "",
     "randomise the temperature's frequency at every step", Conversion::Flag},
    {Key::M_ADC, "M_ADC", Kind::CheckBox, Use::RunLive, "1", "",
     "simulate the 10-bit converter's error", Conversion::Flag},
    {Key::M_Efficiency, "M_Efficiency", Kind::CheckBox, Use::RunLive, "1", "",
     "include the temperature and rate efficiency", Conversion::Flag},
    {Key::inpk, "inpk", Kind::EditBox, Use::Plot, "0.06973", "1/°C",
     "temperature coefficient k of the self-discharge", Conversion::None},
    {Key::inpSelfDischarge, "inpSelfDischarge", Kind::EditBox, Use::Plot, "0.401157", "",
     "self-discharge offset ofs", Conversion::None},
    {Key::inpSelDisSpread, "inpSelDisSpread", Kind::EditBox, Use::Plot, "0.05", "",
     "spread of the offset between the plotted families", Conversion::None},
    {Key::inpKb, "inpKb", Kind::EditBox, Use::Plot, "4250", "days",
     "self-discharge time constant K at 0 °C", Conversion::None},
    {Key::inpDischTime, "inpDischTime", Kind::EditBox, Use::Plot, "200", "days",
     "span of the self-discharge plot", Conversion::None},
    {Key::inpTofs, "inpTofs", Kind::EditBox, Use::Display, "-25", "°C",
     "temperature offset of the efficiency law", Conversion::None},
    {Key::inpEDTk, "inpEDTk", Kind::EditBox, Use::Display, "0.0023", "",
     "slope of the efficiency law's log-current term", Conversion::None},
    {Key::inpEDTdc, "inpEDTdc", Kind::EditBox, Use::Display, "0.0145", "",
     "constant of the efficiency law's log-current term", Conversion::None},
    {Key::inpDisRateK, "inpDisRateK", Kind::EditBox, Use::Display, "0.08", "%/CA",
     "discharge-rate coefficient of the cell", Conversion::None},
    {Key::inpsDisRateK, "inpsDisRateK", Kind::EditBox, Use::Display, "0.01", "%/CA",
     "discharge-rate coefficient of the gauge", Conversion::None},
    {Key::inpApproxFocus, "inpApproxFocus", Kind::EditBox, Use::Fit, "20", "%",
     "half width of the searched box around the start values", Conversion::None},
    {Key::inpApproxAccuracy, "inpApproxAccuracy", Kind::EditBox, Use::Fit, "0.5", "%",
     "grid step of the search", Conversion::None},
    {Key::inpMaxApproxErr, "inpMaxApproxErr", Kind::EditBox, Use::Fit, "0.05", "",
     "largest relative error a point may show", Conversion::None},
    {Key::inpTestQtemp, "inpTestQtemp", Kind::EditBox, Use::FitProbe, "45", "°C",
     "temperature of the dialog's test field", Conversion::None},
    {Key::inpTestQt, "inpTestQt", Kind::EditBox, Use::FitProbe, "100", "days",
     "storage time of the dialog's test field", Conversion::None},
    // The code for a current I is trunc(I·Rsense·2^bits·(1 + gain/100) +
    // offset), clipped at 2^bits, with no lower limit; the gauge counts a
    // code as code / (Rsense·2^bits). The defaults give the specified 10-bit
    // converter, bit for bit.
    {Key::adcBits, "adcBits", Kind::EditBox, Use::Hardware, "10", "bits",
     "converter resolution, 1 to 24 (full scale 2^bits)", Conversion::None},
    {Key::adcOffset, "adcOffset", Kind::EditBox, Use::Hardware, "0", "steps",
     "converter offset error, added before truncation", Conversion::None},
    {Key::adcGainPct, "adcGainPct", Kind::EditBox, Use::Hardware, "0", "%",
     "converter gain error", Conversion::None},
}};

// The approximation dialog's grid when it opens: the measured points it
// starts with, then neutral rows (0 °C, 0 days, 100 %) that every parameter
// triple meets. Per row: temperature (°C), storage days, percent left.
inline constexpr std::array<std::string_view, 3> kPointHeadings{"Temperature", "Time [days]",
                                                                "% of charge"};
inline constexpr std::array<std::array<std::string_view, 3>, engine::kFitPoints> kDefaultPoints{{
    {"45", "25", "80"},  {"45", "50", "60"},  {"45", "100", "30"}, {"0", "0", "100"},
    {"25", "150", "70"}, {"25", "100", "78"}, {"25", "50", "90"},  {"0", "0", "100"},
    {"0", "0", "100"},   {"0", "0", "100"},   {"0", "0", "100"},   {"0", "0", "100"},
    {"0", "0", "100"},   {"0", "0", "100"},   {"0", "0", "100"},   {"0", "0", "100"},
    {"0", "0", "100"},   {"0", "0", "100"},   {"0", "0", "100"},   {"0", "0", "100"},
}};

// The row of a key; the table lists the keys in their order.
constexpr const Setting& row(Key key) {
  return kSettings[static_cast<std::size_t>(key)];
}

// The row of a name, or none.
std::optional<Key> find(std::string_view name);

// The default text of a setting as a box shows it under a locale whose
// decimal separator is `decimalSeparator` (the table writes a point).
std::string defaultText(Key key, std::string_view decimalSeparator);

// Whether a check box is checked by default.
constexpr bool defaultChecked(Key key) {
  return row(key).defaultText == "1";
}

// The model's value of a box's number, in the units the table states for the
// box. Raises the floating-point errors of `numeric` (a zero period divides
// by zero).
long double convert(Key key, long double value);

}  // namespace model::settings
