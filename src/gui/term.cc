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
  const int itemHeight = platform::scaled(18);
  const QFontMetrics metrics(vlist->font());
  vlist->clear();
  for (const std::string& line : engine::statusLines(platform::decimalSeparator())) {
    const QString text = QString::fromStdString(line);
    auto* item = new QListWidgetItem(text, vlist);
    item->setSizeHint(QSize(metrics.horizontalAdvance(text) + 4, itemHeight));
  }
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
