#include "gui/term.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "core/model/engine.h"
#include "core/model/model.h"
#include "gui/app.h"
#include "gui/platform.h"

namespace gui::term {

namespace {

// The listing's own font, not the window's: the OEM "Terminal" face, whose
// 18-pixel character cell is the item height, or the first stand-in found.
QFont designListingFont() {
  return platform::designFont(
      {"Terminal", "Fixedsys", "Noto Mono", "DejaVu Sans Mono", "Liberation Mono"},
      QFont::Monospace, 18);
}

// A state whose every listed figure has the longest text a figure can take
// in practice: a negative value of fifteen digits with a three-digit
// exponent, or in fixed notation just above 0.0001. The derived lines
// (stored charge, the gauge's estimate) are long in the first state, the
// subtracted ones in the second.
std::vector<model::engine::State> longestListingStates() {
  std::vector<model::engine::State> states;
  for (const long double value : {-8.88888888888888E-188L, -0.000888888888888889L}) {
    const auto single = static_cast<float>(value);
    model::engine::State derivedLong;
    derivedLong.fullCharge = derivedLong.temperature = derivedLong.current = value;
    derivedLong.simTime = value;
    derivedLong.learnBuffer = single;
    model::engine::State allLong = derivedLong;
    allLong.dischargedCharge = allLong.selfDischarge = allLong.trickleCharge = value;
    allLong.ggDischarged = allLong.ggSelfDischarge = single;
    states.push_back(derivedLong);
    states.push_back(allLong);
  }
  return states;
}

}  // namespace

int listingTextMargin(const QWidget& list) {
  // The list view insets an item's text by the focus frame's margin and a
  // pixel, on each side.
  return list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
}

int longestListingLineWidth(const QFont& font, std::string_view decimalSeparator) {
  const QFontMetrics metrics(font);
  // A face whose digits differ in width (or that borrows them from another
  // face) is measured with its widest digit in every digit's place.
  QChar widestDigit = u'0';
  for (char16_t digit = u'1'; digit <= u'9'; ++digit)
    if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widestDigit))
      widestDigit = QChar(digit);
  int widest = 0;
  for (const model::engine::State& state : longestListingStates())
    for (const std::string& line : model::engine::statusLines(state, decimalSeparator)) {
      QString text = QString::fromStdString(line);
      for (QChar& c : text)
        if (c.isDigit()) c = widestDigit;
      widest = std::max(widest, metrics.horizontalAdvance(text));
    }
  return widest;
}

QFont fitListingFont(QFont font, int cellHeight, int availableWidth,
                     std::string_view decimalSeparator) {
  while (font.pixelSize() > kSmallestListingPixels &&
         (QFontMetrics(font).height() > cellHeight ||
          longestListingLineWidth(font, decimalSeparator) > availableWidth))
    font.setPixelSize(font.pixelSize() - 1);
  return font;
}

Tterminal::Tterminal() {
  setObjectName("terminal");
  setWindowTitle("terminal");
  setFont(platform::formFont());
  platform::setOuterGeometry(this, platform::scaled(QRect(654, 305, 361, 350)));

  vlist = new QListWidget(this);
  vlist->setObjectName("vlist");
  vlist->setFont(designListingFont());
  vlist->setUniformItemSizes(true);
  vlist->setSortingEnabled(false);
  vlist->setSelectionMode(QAbstractItemView::SingleSelection);
  // Lines longer than the window are cut at its edge, not elided.
  vlist->setTextElideMode(Qt::ElideNone);
  vlist->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(vlist);
}

void Tterminal::fitListing() {
  const int room = vlist->viewport()->width() - 2 * listingTextMargin(*vlist);
  const QFont fitted =
      fitListingFont(designListingFont(), platform::scaled(18), room, platform::decimalSeparator());
  if (fitted == vlist->font()) return;
  vlist->setFont(fitted);
  // The items' widths were measured with the former font.
  const QFontMetrics metrics(fitted);
  const int margins = 2 * listingTextMargin(*vlist);
  for (int row = 0; row < vlist->count(); ++row) {
    QListWidgetItem* item = vlist->item(row);
    item->setSizeHint(
        QSize(metrics.horizontalAdvance(item->text()) + margins, platform::scaled(18)));
  }
}

void Tterminal::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The list box has taken its new size from the layout by now.
  platform::guarded([this] { fitListing(); });
}

void Tterminal::showStatus() {
  notePending_ = false;
  writeListing(app::model().state);
}

void Tterminal::noteStatus() {
  noted_ = app::model().state;
  notePending_ = true;
}

void Tterminal::flushListing() {
  if (!notePending_) return;
  notePending_ = false;
  writeListing(noted_);
}

void Tterminal::writeListing(const model::engine::State& shown) {
  const std::vector<std::string> lines =
      model::engine::statusLines(shown, platform::decimalSeparator());

  // The fourteen items stay; only a line whose text changed is set again.
  const int itemHeight = platform::scaled(18);
  const QFontMetrics metrics(vlist->font());
  const int margins = 2 * listingTextMargin(*vlist);
  for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
    const QString text = QString::fromStdString(lines[static_cast<std::size_t>(row)]);
    QListWidgetItem* item = vlist->item(row);
    if (!item) item = new QListWidgetItem(vlist);
    if (item->text() == text) continue;
    item->setText(text);
    item->setSizeHint(QSize(metrics.horizontalAdvance(text) + margins, itemHeight));
  }
  while (vlist->count() > static_cast<int>(lines.size()))
    delete vlist->takeItem(vlist->count() - 1);
}

void Tterminal::FormShow() {
  showStatus();
}

void Tterminal::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only a real change from hidden to visible, not a restore from the task
  // bar, is a show of the window.
  if (!event->spontaneous()) platform::guarded([this] { FormShow(); });
}

}  // namespace gui::term
