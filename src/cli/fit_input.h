// The fit's input as `gaugelab-cli fit` reads it, shared by the tool and the
// Python module: the dialog's boxes with the NAME=TEXT overrides, the points'
// texts and the self-discharge boxes, converted into the model.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/args.h"
#include "core/fit/fit.h"
#include "core/formats/points_file.h"
#include "core/model/engine.h"

namespace cli {

// A text the fit cannot convert; the message is what the tool prints after
// "error: ", naming the point's line (a file's) or row (the session's grid).
class FitInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Stores the self-discharge boxes given into `s`, then converts the points
// and the dialog's three boxes (their defaults where not given). With
// `rowsAreLines`, a point is named by its line in `points`, else by its row.
// Throws FitInputError.
fit::FitInput fitInputOf(const std::vector<Override>& overrides,
                         const formats::points_file::Points& points, bool rowsAreLines,
                         model::engine::State& s);

}  // namespace cli
