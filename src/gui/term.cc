#include "gui/term.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/engine.h"
#include "gui/platform.h"

namespace term {

Tterminal::Tterminal() {
  setObjectName("terminal");
  setWindowTitle("terminal");
  setFont(platform::formFont());
  platform::setOuterGeometry(this, platform::scaled(QRect(654, 305, 361, 350)));

  vlist = new QListWidget(this);
  vlist->setObjectName("vlist");
  // The listing's own font, not the window's: the OEM "Terminal" face,
  // 18 pixels, one item per 18 pixels.
  vlist->setFont(platform::designFont({"Terminal", "Fixedsys", "Noto Mono", "DejaVu Sans Mono",
                                       "Liberation Mono", "Nimbus Mono PS"},
                                      QFont::Monospace, 18));
  vlist->setUniformItemSizes(true);
  vlist->setSortingEnabled(false);
  vlist->setSelectionMode(QAbstractItemView::SingleSelection);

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
