#include "gui/point_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QStyle>
#include <algorithm>

#include "core/text/numtext.h"
#include "gui/platform.h"

namespace gui::approxSD {

std::vector<QStringList> parseTabSeparated(const QString& text) {
  QString normalised = text;
  normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList lines = normalised.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  std::vector<QStringList> rows;
  rows.reserve(static_cast<std::size_t>(lines.size()));
  for (const QString& line : lines) rows.push_back(line.split(QLatin1Char('\t')));
  return rows;
}

namespace {

// A number in point form or in the locale's.
bool isNumberCell(const QString& cell) {
  const std::string text = cell.trimmed().toStdString();
  for (const std::string_view separator :
       {std::string_view("."), std::string_view(platform::decimalSeparator())}) {
    try {
      text::numtext::textToNumber(text, separator);
      return true;
    } catch (const text::numtext::ConversionError&) {
    }
  }
  return false;
}

bool anyNumber(const QStringList& cells) {
  return std::any_of(cells.begin(), cells.end(), isNumberCell);
}

}  // namespace

bool isHeadingRow(const QStringList& cells) {
  const bool anyText = std::any_of(cells.begin(), cells.end(),
                                   [](const QString& cell) { return !cell.trimmed().isEmpty(); });
  return anyText && !anyNumber(cells);
}

QString PointGrid::neutralText(int column) {
  return column == 2 ? QStringLiteral("100") : QStringLiteral("0");
}

// The heading row is the table's horizontal header, so it stays in place
// when the points scroll and can be neither edited nor selected; table row
// r − 1 holds point row r.
PointGrid::PointGrid(QWidget* parent) : QTableWidget(kRows - 1, kColumns, parent) {
  setObjectName("inpXYset");
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(platform::scaled(24));
  verticalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setDefaultSectionSize(platform::scaled(64));
  horizontalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setFixedHeight(platform::scaled(24));
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int column = 0; column < kColumns; ++column) {
    auto* heading = new QTableWidgetItem();
    heading->setBackground(QApplication::palette().color(QPalette::Button));
    setHorizontalHeaderItem(column, heading);
    for (int row = 1; row < kRows; ++row) setItem(row - 1, column, new QTableWidgetItem());
  }
  setShowGrid(true);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

QString PointGrid::cellText(int column, int row) const {
  const QTableWidgetItem* cell = row == 0 ? horizontalHeaderItem(column) : item(row - 1, column);
  return cell ? cell->text() : QString();
}

void PointGrid::noteCellSource(int column, int row) {
  const QPointer<PointGrid> grid(this);
  platform::noteTextSource(platform::TextSource{
      this, [grid, column, row] { return grid ? grid->cellText(column, row) : QString(); },
      [grid, column, row] {
        if (!grid || row < 1) return;
        grid->setCurrentCell(row - 1, column, QItemSelectionModel::ClearAndSelect);
        grid->setFocus(Qt::OtherFocusReason);
      }});
}

void PointGrid::setCellText(int column, int row, const QString& text) {
  QTableWidgetItem* cell = row == 0 ? horizontalHeaderItem(column) : item(row - 1, column);
  if (!cell) return;
  cell->setText(text);
  // A heading wider than its column at the design width widens the column
  // as far as it needs: the points stay in view beside each other.
  if (row == 0) {
    // The heading is drawn inside the style's margin on either side, and
    // the section's dividing line takes a pixel.
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    const int needed =
        QFontMetrics(horizontalHeader()->font()).horizontalAdvance(text) + 2 * margin + 2;
    setColumnWidth(column, std::max(platform::scaled(64), needed));
  }
}

void PointGrid::pasteText(const QString& text) {
  const int firstRow = std::max(currentRow(), 0) + 1;
  const int firstColumn = std::max(currentColumn(), 0);
  std::vector<QStringList> rows = parseTabSeparated(text);
  // A range copied with its column titles: titles above numbers are not
  // points. A block of text alone is pasted as it is.
  if (rows.size() >= 2 && isHeadingRow(rows[0]) && anyNumber(rows[1])) rows.erase(rows.begin());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = firstRow + static_cast<int>(i);
    if (row >= kRows) break;
    for (qsizetype j = 0; j < rows[i].size(); ++j) {
      const int column = firstColumn + static_cast<int>(j);
      if (column >= kColumns) break;
      setCellText(column, row, rows[i][j]);
    }
  }
}

void PointGrid::clearSelectedCells() {
  for (const QTableWidgetSelectionRange& range : selectedRanges())
    for (int row = range.topRow(); row <= range.bottomRow(); ++row)
      for (int column = range.leftColumn(); column <= range.rightColumn(); ++column)
        setCellText(column, row + 1, neutralText(column));
}

QString PointGrid::selectedText() const {
  const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
  if (ranges.isEmpty()) return {};
  const QTableWidgetSelectionRange& range = ranges.first();
  QString text;
  for (int row = range.topRow(); row <= range.bottomRow(); ++row) {
    QStringList cells;
    for (int column = range.leftColumn(); column <= range.rightColumn(); ++column)
      cells << cellText(column, row + 1);
    text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
  }
  return text;
}

void PointGrid::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste)) {
    pasteText(QApplication::clipboard()->text());
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::Copy)) {
    QApplication::clipboard()->setText(selectedText());
    event->accept();
    return;
  }
  // Delete alone (an open cell editor takes its own keys before the grid).
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    clearSelectedCells();
    event->accept();
    return;
  }
  QTableWidget::keyPressEvent(event);
}

}  // namespace gui::approxSD
