#include "gui/term.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/engine.h"
#include "gui/platform.h"

namespace term {

namespace {

// The listing's own font, not the window's: the OEM "Terminal" face, whose
// 18-pixel character cell is the item height. A stand-in face is made small
// enough that its whole line fits that cell.
QFont listingFont() {
  QFont font = platform::designFont(
      {"Terminal", "Fixedsys", "Noto Mono", "DejaVu Sans Mono", "Liberation Mono"},
      QFont::Monospace, 18);
  const int cell = platform::scaled(18);
  while (font.pixelSize() > 6 && QFontMetrics(font).height() > cell)
    font.setPixelSize(font.pixelSize() - 1);
  return font;
}

}  // namespace

Tterminal::Tterminal() {
  setObjectName("terminal");
  setWindowTitle("terminal");
  setFont(platform::formFont());
  platform::setOuterGeometry(this, platform::scaled(QRect(654, 305, 361, 350)));

  vlist = new QListWidget(this);
  vlist->setObjectName("vlist");
  vlist->setFont(listingFont());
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

void Tterminal::showStatus() {
  notePending_ = false;
  writeListing(engine::state);
}

void Tterminal::noteStatus() {
  noted_ = engine::state;
  notePending_ = true;
}

void Tterminal::flushListing() {
  if (!notePending_) return;
  notePending_ = false;
  writeListing(noted_);
}

void Tterminal::writeListing(const engine::State& shown) {
  const std::vector<std::string> lines =
      engine::statusLines(shown, platform::decimalSeparator());

  // The fourteen items stay; only a line whose text changed is set again.
  const int itemHeight = platform::scaled(18);
  const QFontMetrics metrics(vlist->font());
  for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
    const QString text = QString::fromStdString(lines[static_cast<std::size_t>(row)]);
    QListWidgetItem* item = vlist->item(row);
    if (!item) item = new QListWidgetItem(vlist);
    if (item->text() == text) continue;
    item->setText(text);
    item->setSizeHint(QSize(metrics.horizontalAdvance(text) + 4, itemHeight));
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

}  // namespace term
