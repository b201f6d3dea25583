#include "gui/platform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/text/numtext.h"

namespace gui::platform {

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

int& engineBusyDepth() {
  static int depth = 0;
  return depth;
}

std::vector<std::function<void()>>& waitingForEngine() {
  static std::vector<std::function<void()>> actions;
  return actions;
}

TextSource& lastTextSource() {
  static TextSource source;
  return source;
}

// Shows the user the box that holds a text that failed to convert.
void selectTextSource(const std::string& failedText) {
  TextSource& source = lastTextSource();
  if (!source.widget || !source.text || !source.select) return;
  if (source.text().toStdString() != failedText) return;
  QWidget* window = source.widget->window();
  showWindow(window);
  // The focus goes to the box at once, not when the window system gets
  // round to activating its window: a line edit given the focus in an
  // inactive window loses its selection on the way.
  if (!window->isActiveWindow()) QApplication::setActiveWindow(window);
  source.select();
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

namespace {
QuestionFunction& replacedQuestionBox() {
  static QuestionFunction function;
  return function;
}
}  // namespace

KeepChanges askToKeepChanges(std::string_view text) {
  if (const auto& replacement = replacedQuestionBox()) return replacement(text);
  QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(),
                  QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Save:
      return KeepChanges::Save;
    case QMessageBox::Discard:
      return KeepChanges::Discard;
    default:
      return KeepChanges::Cancel;
  }
}

void setQuestionBox(QuestionFunction replacement) {
  replacedQuestionBox() = std::move(replacement);
}

namespace {
FileChooserFunction& replacedFileChooser() {
  static FileChooserFunction function;
  return function;
}
}  // namespace

QString chooseFile(const FileRequest& request) {
  if (const auto& replacement = replacedFileChooser()) return replacement(request);
  QWidget* parent = QApplication::activeWindow();
  return request.kind == FileChoice::Open
             ? QFileDialog::getOpenFileName(parent, request.caption, request.suggested,
                                            request.filter)
             : QFileDialog::getSaveFileName(parent, request.caption, request.suggested,
                                            request.filter);
}

void setFileChooser(FileChooserFunction replacement) {
  replacedFileChooser() = std::move(replacement);
}

void showCurrentError() noexcept {
  // Showing the message may itself fail (out of memory); nothing may escape.
  try {
    try {
      throw;
    } catch (const text::numtext::ConversionError& e) {
      selectTextSource(e.text());
      // what() would end the text at a NUL typed into it.
      messageBox(e.message());
    } catch (const std::exception& e) {
      messageBox(e.what());
    } catch (...) {
      messageBox("Unknown error");
    }
  } catch (...) {
  }
}

void runPumpHook() {
  if (const auto& hook = pumpHook()) {
    // A copy: the hook may replace itself.
    const PumpHook current = hook;
    current();
  }
}

bool pumpHookSet() {
  return static_cast<bool>(pumpHook());
}

void pumpMessages() {
  runPumpHook();
  QCoreApplication::processEvents();
}

void setPumpHook(PumpHook hook) {
  pumpHook() = std::move(hook);
}

EngineBusy::EngineBusy() {
  ++engineBusyDepth();
}

EngineBusy::~EngineBusy() {
  if (--engineBusyDepth() > 0) return;
  // From the event loop, not from here: the scope may end inside a handler
  // that is not finished with its own work yet.
  for (auto& action : std::exchange(waitingForEngine(), {}))
    QTimer::singleShot(0, [action = std::move(action)] { action(); });
}

bool engineBusy() {
  return engineBusyDepth() > 0;
}

void whenEngineFree(std::function<void()> action) {
  if (engineBusy()) {
    waitingForEngine().push_back(std::move(action));
  } else {
    action();
  }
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
  // Families come with their foundry when several provide one
  // ("Nimbus Sans [urw]"); the family alone selects it.
  QStringList installed = QFontDatabase::families();
  for (QString& family : installed) {
    const qsizetype foundry = family.indexOf(QLatin1String(" ["));
    if (foundry > 0) family.truncate(foundry);
  }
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
  QFont font = designFont({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans",
                           "Nimbus Sans", "Arial", "DejaVu Sans"},
                          QFont::SansSerif, 12);
  // MS Sans Serif runs narrower than its stand-ins; at 92 % of their width
  // the captions fit the spaces the layout gives them (a label ends before
  // the edit box beside it).
  if (!QFontInfo(font).family().contains(QLatin1String("Sans Serif"), Qt::CaseInsensitive))
    font.setStretch(92);
  return font;
}

namespace {

const char* const kOuterProperty = "gaugelabOuterGeometry";

// The frame of the windows framed so far: a window not yet framed is placed
// as if it had the same, so that it does not change size once it is framed.
QMargins& knownFrame() {
  static QMargins margins;
  return margins;
}

bool isFramed(const QWidget* window) {
  return window->isVisible() && window->frameGeometry() != window->geometry();
}

QMargins frameOf(const QWidget* window) {
  const QRect frame = window->frameGeometry();
  const QRect client = window->geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

void applyOuterGeometry(QWidget* window) {
  const QRect outer = window->property(kOuterProperty).toRect();
  if (outer.isNull()) return;
  const QMargins frame = isFramed(window) ? frameOf(window) : knownFrame();
  window->move(outer.topLeft());
  window->resize(std::max(1, outer.width() - frame.left() - frame.right()),
                 std::max(1, outer.height() - frame.top() - frame.bottom()));
}

}  // namespace

void showWindow(QWidget* window) {
  if (!window->isVisible()) {
    if (!window->testAttribute(Qt::WA_WState_ExplicitShowHide)) applyOuterGeometry(window);
    window->show();
  }
  window->raise();
  window->activateWindow();
}

namespace {

// Runs an action once the window manager has framed a shown window: only
// then is the width of its frame and caption known. Window managers frame a
// window some time after it is mapped, so the frame is looked for at the
// show and at every move or resize until it appears.
class FrameWatcher : public QObject {
 public:
  FrameWatcher(QWidget* window, std::function<void()> action)
      : QObject(window), window_(window), action_(std::move(action)) {
    if (framed()) {
      knownFrame() = frameOf(window_);
      runSoon();
    } else {
      window->installEventFilter(this);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) && framed()) {
      knownFrame() = frameOf(window_);
      watched->removeEventFilter(this);
      runSoon();
    }
    return false;
  }

 private:
  bool framed() const { return isFramed(window_); }
  void runSoon() {
    QTimer::singleShot(0, this, [this] {
      action_();
      deleteLater();
    });
  }

  QWidget* window_;
  std::function<void()> action_;
};

}  // namespace

void whenFramed(QWidget* window, std::function<void()> action) {
  new FrameWatcher(window, std::move(action));
}

void setOuterGeometry(QWidget* window, const QRect& outer) {
  window->setProperty(kOuterProperty, outer);
  applyOuterGeometry(window);
  whenFramed(window, [window] { applyOuterGeometry(window); });
}

QSize outerSize(const QWidget* window) {
  const QRect outer = window->property(kOuterProperty).toRect();
  if (!outer.isNull()) return outer.size();
  return window->frameGeometry().size();
}

void centreOnDesktop(QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect outer = window->frameGeometry();
  outer.moveCenter(screen->availableGeometry().center());
  window->move(outer.topLeft());
}

QColor toQColor(raster::canvas::Colour colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

raster::canvas::Colour fromQColor(const QColor& colour) {
  return static_cast<raster::canvas::Colour>(colour.red()) |
         (static_cast<raster::canvas::Colour>(colour.green()) << 8) |
         (static_cast<raster::canvas::Colour>(colour.blue()) << 16);
}

raster::canvas::Colour buttonFaceColour() {
  return fromQColor(QApplication::palette().color(QPalette::Button));
}

const std::string& decimalSeparator() {
  static const std::string separator = QLocale::system().decimalPoint().toStdString();
  return separator;
}

long double textValue(const QString& text) {
  return text::numtext::textToNumber(text.toStdString(), decimalSeparator());
}

QString numberText(long double value) {
  return QString::fromStdString(text::numtext::numberText(value, decimalSeparator()));
}

void fitCaptions(QWidget& area) {
  const QList<QWidget*> controls = area.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // The room from `place` to the nearest control to its right (in its rows)
  // and below it (in its columns), as the largest width and height.
  const auto room = [&controls](const QWidget* self, const QRect& place) {
    constexpr int kGap = 2;
    QSize largest(std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    for (const QWidget* other : controls) {
      const QRect there = other->geometry();
      if (other == self) continue;
      const bool sameRows = there.top() <= place.bottom() && there.bottom() >= place.top();
      const bool sameColumns = there.left() <= place.right() && there.right() >= place.left();
      if (sameRows && there.left() > place.left())
        largest.setWidth(std::min(largest.width(), there.left() - kGap - place.left()));
      if (sameColumns && there.top() > place.top())
        largest.setHeight(std::min(largest.height(), there.top() - place.top()));
    }
    return largest;
  };
  for (QCheckBox* box : area.findChildren<QCheckBox*>(Qt::FindDirectChildrenOnly)) {
    QRect place = box->geometry();
    const QSize needed = box->sizeHint();
    if (needed.width() > place.width()) {
      const int limit = std::min(room(box, place).width(), area.width() - place.left());
      place.setWidth(std::max(place.width(), std::min(needed.width(), limit)));
    }
    if (needed.height() > place.height())
      place.setHeight(
          std::max(place.height(), std::min(needed.height(), room(box, place).height())));
    box->setGeometry(place);
  }
  for (QLabel* label : area.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    QRect place = label->geometry();
    place.setHeight(std::min(place.height(), room(label, place).height()));
    label->setGeometry(place);
  }
}

QString localeText(std::string_view pointText) {
  return QString::fromStdString(text::numtext::withSeparator(pointText, decimalSeparator()));
}

void showWholeTextAsTip(QLineEdit* box, const QString& about) {
  const auto tip = [about](const QString& text) {
    return about.isEmpty() ? text : text + QStringLiteral("\n") + about;
  };
  box->setToolTip(tip(box->text()));
  QObject::connect(box, &QLineEdit::textChanged, box,
                   [box, tip](const QString& text) { box->setToolTip(tip(text)); });
}

void setNumberText(QLineEdit* box, const QString& text) {
  box->setText(text);
  box->setCursorPosition(0);
}

void noteTextSource(TextSource source) {
  lastTextSource() = std::move(source);
}

void noteTextSource(QLineEdit* box) {
  const QPointer<QLineEdit> guard(box);
  noteTextSource(TextSource{box, [guard] { return guard ? guard->text() : QString(); },
                            [guard] {
                              if (!guard) return;
                              guard->setFocus(Qt::OtherFocusReason);
                              guard->selectAll();
                            }});
}

long double textValue(QLineEdit* box) {
  noteTextSource(box);
  return textValue(box->text());
}

}  // namespace gui::platform
