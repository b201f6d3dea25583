#include "gui/platform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/numtext.h"

namespace platform {

namespace {

MessageBoxFunction& replacedMessageBox() {
  static MessageBoxFunction function;
  return function;
}

PumpHook& pumpHook() {
  static PumpHook hook;
  return hook;
}

bool& quitFlag() {
  static bool flag = false;
  return flag;
}

void realMessageBox(std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                  QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                  QMessageBox::Ok);
  box.exec();
}

}  // namespace

void messageBox(std::string_view text) {
  if (const auto& replacement = replacedMessageBox()) {
    replacement(text);
  } else {
    realMessageBox(text);
  }
}

void setMessageBox(MessageBoxFunction replacement) {
  replacedMessageBox() = std::move(replacement);
}

void showCurrentError() noexcept {
  // Showing the message may itself fail (out of memory); nothing may escape.
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      messageBox(e.what());
    } catch (...) {
      messageBox("Unknown error");
    }
  } catch (...) {
  }
}

void pumpMessages() {
  if (const auto& hook = pumpHook()) {
    // A copy: the hook may replace itself.
    const PumpHook current = hook;
    current();
  }
  QCoreApplication::processEvents();
}

void setPumpHook(PumpHook hook) {
  pumpHook() = std::move(hook);
}

void requestQuit() {
  quitFlag() = true;
  // exit() rather than quit(): quit() would first try to close every window,
  // and the windows of this program only hide when closed.
  QCoreApplication::exit(0);
}

bool quitRequested() {
  return quitFlag();
}
void clearQuitRequest() {
  quitFlag() = false;
}

double designScale() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : kDesignDpi;
  return dpi / kDesignDpi;
}

int scaled(int designPixels) {
  return static_cast<int>(std::lround(designPixels * designScale()));
}
QPoint scaled(QPoint design) {
  return {scaled(design.x()), scaled(design.y())};
}
QSize scaled(QSize design) {
  return {scaled(design.width()), scaled(design.height())};
}
QRect scaled(const QRect& design) {
  return {scaled(design.topLeft()), scaled(design.size())};
}

QFont designFont(const QStringList& families, QFont::StyleHint hint, int designPixelHeight) {
  const QStringList installed = QFontDatabase::families();
  QFont font;
  const auto found = std::find_if(families.begin(), families.end(), [&](const QString& family) {
    return installed.contains(family, Qt::CaseInsensitive);
  });
  if (found != families.end()) {
    font.setFamily(*found);
  } else {
    const bool fixed = hint == QFont::Monospace || hint == QFont::TypeWriter;
    font = QFontDatabase::systemFont(fixed ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
  }
  font.setStyleHint(hint);
  font.setPixelSize(std::max(1, scaled(designPixelHeight)));
  return font;
}

QFont formFont() {
  // Nimbus Sans and Liberation Sans are metric twins of Helvetica/Arial, the
  // closest common relatives of the bitmap MS Sans Serif.
  return designFont({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Nimbus Sans",
                     "Arial", "DejaVu Sans"},
                    QFont::SansSerif, 12);
}

void showWindow(QWidget* window) {
  if (!window->isVisible()) window->show();
  window->raise();
  window->activateWindow();
}

namespace {

const char* const kOuterProperty = "gaugelabOuterGeometry";

void applyOuterGeometry(QWidget* window) {
  const QRect outer = window->property(kOuterProperty).toRect();
  if (outer.isNull()) return;
  const QRect frame = window->frameGeometry();
  const QRect client = window->geometry();
  const int left = client.left() - frame.left();
  const int top = client.top() - frame.top();
  const int right = frame.right() - client.right();
  const int bottom = frame.bottom() - client.bottom();
  window->move(outer.topLeft());
  window->resize(std::max(1, outer.width() - left - right),
                 std::max(1, outer.height() - top - bottom));
}

// Applies the wanted outer rectangle once more after the first show: only
// then does the window manager tell how wide the frame and the caption are.
class OuterGeometryKeeper : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      QPointer<QWidget> window = qobject_cast<QWidget*>(watched);
      watched->removeEventFilter(this);
      QTimer::singleShot(0, this, [this, window] {
        if (window) applyOuterGeometry(window);
        deleteLater();
      });
    }
    return false;
  }
};

}  // namespace

void setOuterGeometry(QWidget* window, const QRect& outer) {
  window->setProperty(kOuterProperty, outer);
  applyOuterGeometry(window);
  window->installEventFilter(new OuterGeometryKeeper(window));
}

void centreOnDesktop(QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect outer = window->frameGeometry();
  outer.moveCenter(screen->availableGeometry().center());
  window->move(outer.topLeft());
}

QColor toQColor(canvas::Colour colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

canvas::Colour fromQColor(const QColor& colour) {
  return static_cast<canvas::Colour>(colour.red()) |
         (static_cast<canvas::Colour>(colour.green()) << 8) |
         (static_cast<canvas::Colour>(colour.blue()) << 16);
}

canvas::Colour buttonFaceColour() {
  return fromQColor(QApplication::palette().color(QPalette::Button));
}

const std::string& decimalSeparator() {
  static const std::string separator = QLocale::system().decimalPoint().toStdString();
  return separator;
}

long double textValue(const QString& text) {
  return numtext::textToNumber(text.toStdString(), decimalSeparator());
}

QString numberText(long double value) {
  return QString::fromStdString(numtext::numberText(value, decimalSeparator()));
}

}  // namespace platform
