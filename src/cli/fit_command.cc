#include "cli/fit_command.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "cli/controls.h"
#include "core/engine.h"
#include "core/numeric.h"
#include "core/numtext.h"

namespace cli {

namespace {

using numeric::Ext;
using numeric::toDouble;

// The grid's texts: temperature, days, percent per row, as typed.
using PointTexts = std::array<std::array<std::string, 3>, engine::kFitPoints>;

std::string trimmed(const std::string& s) {
  const std::size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// Reads up to 20 lines temperature,days,percent; rows not given are the
// neutral 0, 0, 100 that every parameter triple passes. The texts are
// converted later, in the dialog's order, so that a bad number is reported
// as the dialog would report it.
PointTexts readPoints(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw UsageError("cannot read '" + path + "': " + std::strerror(errno));
  PointTexts rows;
  for (auto& row : rows) row = {"0", "0", "100"};

  std::string line;
  int lineNumber = 0;
  std::size_t count = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string content = trimmed(line);
    if (content.empty() || content[0] == '#') continue;
    const std::string where = path + ":" + std::to_string(lineNumber);
    if (count == rows.size())
      throw UsageError(where + ": more than " + std::to_string(rows.size()) + " points");
    const std::size_t first = line.find(',');
    const std::size_t second = first == std::string::npos ? first : line.find(',', first + 1);
    if (second == std::string::npos || line.find(',', second + 1) != std::string::npos)
      throw UsageError(where + ": expected temperature,days,percent");
    rows[count++] = {line.substr(0, first), line.substr(first + 1, second - first - 1),
                     line.substr(second + 1)};
  }
  if (in.bad()) throw UsageError("cannot read '" + path + "': " + std::strerror(errno));
  return rows;
}

std::string boxText(const FitOptions& options, std::string_view name) {
  for (const Override& o : options.overrides)
    if (o.name == name) return o.text;
  for (const auto& box : kFitBoxes)
    if (box[0] == name) return std::string(box[1]);
  return {};
}

long double valueOf(const std::string& text) {
  return numtext::textToNumber(text, ".");
}

}  // namespace

int fitCommand(const FitOptions& options) {
  const PointTexts rows = readPoints(options.pointsPath);
  engine::State& s = engine::state;
  engine::FitOutcome outcome;
  try {
    storeSelfDischargeBoxes(options.overrides);
    // Each row in the order percent, days, temperature, each stored before
    // the next is read.
    for (std::size_t r = 0; r < rows.size(); ++r) {
      s.xySet[r].percent = toDouble(valueOf(rows[r][2]));
      s.xySet[r].days = toDouble(valueOf(rows[r][1]));
      s.xySet[r].temperature = toDouble(valueOf(rows[r][0]));
    }
    const double focus = toDouble(Ext(valueOf(boxText(options, "inpApproxFocus"))) * 0.01L);
    const double step = toDouble(Ext(valueOf(boxText(options, "inpApproxAccuracy"))) * 0.01L);
    const double maxErr = toDouble(valueOf(boxText(options, "inpMaxApproxErr")));
    outcome = engine::fitSearchCounted(focus, maxErr, step);
  } catch (const std::exception& e) {
    std::cout << "error: " << e.what() << '\n';
    return kExitFailed;
  }

  if (outcome.result == engine::FitResult::Passed) {
    std::cout << "Approximation successfully done\n"
              << "inpSelfDischarge: " << numtext::numberText(s.sdOfs) << '\n'
              << "inpk: " << numtext::numberText(s.sdk) << '\n'
              << "inpKb: " << numtext::numberText(s.sdKb) << '\n';
  } else {
    std::cout << "Approximation failed. Please decrease accuracy (increse max. error)\n";
  }
  std::cout << "tested: " << numtext::integerText(static_cast<std::int64_t>(outcome.tested))
            << '\n';
  return outcome.result == engine::FitResult::Passed ? kExitOk : kExitFailed;
}

}  // namespace cli
