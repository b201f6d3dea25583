// The picture of a study: one figure of the results table against one
// varied setting, a line per value of a second setting, with labelled axes
// and a legend, drawn on a canvas (white background, 6 × 13 pixel text
// cells as the image canvas has).
//
// Only rows whose setting and figure cells are numbers are drawn (a failed
// scenario has no figure); points of one line are joined in the order of the
// setting. Throws formats::study::StudyError for a column the table does not have or
// a table without a single point to draw.
#pragma once

#include <string>

#include "core/formats/study.h"
#include "core/raster/canvas.h"

namespace plots::study_plot {

using formats::study::Results;
using formats::study::StudyError;

struct PlotChoice {
  std::string figure;  // a results column
  std::string x;       // the setting along the horizontal axis
  std::string lines;   // the setting with one line per value; "" for one line
};

void drawStudyPlot(raster::canvas::Canvas& canvas, const Results& results,
                   const PlotChoice& choice);

}  // namespace plots::study_plot
