// The dialog's grid of measured points: three columns (temperature, days,
// percent left) under a fixed heading row, and twenty rows of points edited
// in place. Cells are addressed as the dialog sees them: row 0 is the
// heading, rows 1 to 20 the points.
//
// Measurements usually come from a spreadsheet, so the grid takes what a
// spreadsheet puts on the clipboard for a copied range: tab-separated
// columns, one line per row. Ctrl+V fills the cells from the current cell on,
// leaving out a first row of column titles copied with the numbers; Ctrl+C
// copies the selected range the same way. Delete clears the selected cells
// to the neutral point 0 °C, 0 days, 100 %, which every parameter triple
// meets, so a cleared row drops out of the fit rather than failing it.
#pragma once

#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <vector>

#include "core/model/engine.h"

namespace gui::approxSD {

// Rows by line breaks (LF or CRLF), columns by tabs; a final line break ends
// the last row rather than starting an empty one.
std::vector<QStringList> parseTabSeparated(const QString& text);

// Whether a pasted row is a row of column titles: none of its cells is a
// number (in point form or the locale's) and at least one holds text.
bool isHeadingRow(const QStringList& cells);

class PointGrid final : public QTableWidget {
 public:
  static constexpr int kColumns = 3;
  static constexpr int kRows = model::engine::kFitPoints + 1;  // the heading and the points
  // The neutral point's text in a column: 0, 0 and 100.
  static QString neutralText(int column);

  explicit PointGrid(QWidget* parent);

  QString cellText(int column, int row) const;
  // Notes a point cell as the source of the text converted next: if it
  // fails, the cell becomes the current cell, selected, so the user sees
  // which one it is.
  void noteCellSource(int column, int row);
  void setCellText(int column, int row, const QString& text);

  // Fills cells from the current cell on; what falls outside the twenty
  // point rows or the three columns is left out. A heading row above a row
  // that holds a number is left out too.
  void pasteText(const QString& text);
  // Sets every selected cell to its column's neutral text.
  void clearSelectedCells();
  // The selected range as tab-separated lines.
  QString selectedText() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace gui::approxSD
