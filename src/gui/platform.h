// The platform layer: what the windows need of a GUI framework beyond plain
// Qt widgets.
//
// - guarded(): every event handler runs inside it. An error raised by a
//   handler (a text that is not a number, a floating-point fault) abandons
//   the handler, its message is shown in the modal message box, and the
//   program goes on. No exception ever crosses Qt's event loop, where it
//   would be undefined behaviour.
// - messageBox(): the one modal message box with an OK button. Tests replace
//   it with a recorder so that nothing blocks.
// - pumpMessages(): processes all pending events and returns; the run's pump
//   calls it at most once a millisecond (runPumpHook() otherwise), and every
//   other handler (Stop, a nested run, the plots, the dialog) runs from
//   inside it.
// - scaled(), designFont(): the windows were laid out at 106 pixels per inch;
//   positions, sizes and font heights are scaled to the screen's logical DPI.
// - decimalSeparator(): the user's locale's separator, handed to numtext.
// - EngineBusy: while work on another thread reads the engine (a long fit),
//   nothing on the GUI thread may change it; deferred work waits for it.
#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "core/raster/canvas.h"

class QLineEdit;
class QWidget;

namespace gui::platform {

// ---- Modal message box ----------------------------------------------------
using MessageBoxFunction = std::function<void(std::string_view text)>;
// Shows text in a modal box with one OK button; returns when dismissed.
void messageBox(std::string_view text);
// Replaces the message box (tests install a recorder); an empty function
// restores the real one.
void setMessageBox(MessageBoxFunction replacement);

// ---- Question before discarding changes ---------------------------------------------
// Typed changes that no session holds are about to be lost: keep them in a
// session, let them go, or stop what would lose them.
enum class KeepChanges { Save, Discard, Cancel };
using QuestionFunction = std::function<KeepChanges(std::string_view text)>;
// Asks in a modal box with Save, Discard and Cancel; Escape is Cancel.
KeepChanges askToKeepChanges(std::string_view text);
// Replaces the box (tests answer at once); an empty function restores it.
void setQuestionBox(QuestionFunction replacement);

// ---- File choosers ----------------------------------------------------------
// Every file the user picks (sessions, profiles, studies, points, pictures)
// is asked for through chooseFile(), which tests replace so that no file
// dialog ever blocks them.
enum class FileChoice { Open, Save };
struct FileRequest {
  FileChoice kind = FileChoice::Open;
  QString caption;    // the dialog's title, e.g. "Open session"
  QString filter;     // e.g. "Sessions (*.json);;All files (*)"
  QString suggested;  // a path or name to start from; may be empty
};
using FileChooserFunction = std::function<QString(const FileRequest& request)>;
// The chosen path, or an empty string when the user cancelled.
QString chooseFile(const FileRequest& request);
// Replaces the file dialog (tests install a function that answers at once);
// an empty function restores the real one.
void setFileChooser(FileChooserFunction replacement);

// ---- Error guard ---------------------------------------------------------------
// Shows the message of the exception being handled.
void showCurrentError() noexcept;

template <typename Handler>
void guarded(Handler&& handler) noexcept {
  try {
    handler();
  } catch (...) {
    showCurrentError();
  }
}

// ---- Message pump ------------------------------------------------------------------
// Processes all pending events. A hook, if set, runs first: tests use it to
// press buttons in the middle of a run, exactly where the user's clicks would
// be dispatched.
void pumpMessages();
// The hook alone, for a run's pump that dispatches nothing this time (it
// dispatches at most once a millisecond): scripted clicks still land on the
// same block whatever the machine's speed.
void runPumpHook();
bool pumpHookSet();
using PumpHook = std::function<void()>;
void setPumpHook(PumpHook hook);

// ---- Work on the engine off the GUI thread ----------------------------------------
// Marks the time during which another thread works on the engine. The GUI
// thread then only waits: user input is held off by a modal dialog, and work
// that would otherwise start by itself (a deferred repaint of a plot, which
// writes the self-discharge parameters) asks whenEngineFree() to run it once
// the work has ended.
class EngineBusy {
 public:
  EngineBusy();
  ~EngineBusy();
  EngineBusy(const EngineBusy&) = delete;
  EngineBusy& operator=(const EngineBusy&) = delete;
};
bool engineBusy();
// Runs `action` at once if the engine is free, otherwise from the event loop
// after the last EngineBusy scope has ended.
void whenEngineFree(std::function<void()> action);

// ---- Ending the program ------------------------------------------------------------
// Asks the main message loop to end; it ends when control returns to it.
void requestQuit();
bool quitRequested();
void clearQuitRequest();

// ---- Design scaling and fonts ------------------------------------------------------
inline constexpr double kDesignDpi = 106.0;
// The screen's logical DPI over the design's 106.
double designScale();
int scaled(int designPixels);
QPoint scaled(QPoint design);
QSize scaled(QSize design);
QRect scaled(const QRect& design);
// The first installed family of `families`, otherwise the closest generic
// font of `hint`, at a character height of `designPixelHeight` scaled.
QFont designFont(const QStringList& families, QFont::StyleHint hint, int designPixelHeight);
// The forms' font: "MS Sans Serif", 12 pixels.
QFont formFont();

// ---- Windows ---------------------------------------------------------------------
// Makes a window visible if it is hidden and brings it to the front; a window
// already visible is only brought to the front.
void showWindow(QWidget* window);
// Places a top-level window so that its outer (frame) rectangle is `outer`,
// as far as the frame is known; applied again once the window manager has
// framed the window.
void setOuterGeometry(QWidget* window, const QRect& outer);
// Runs `action` once, after the window has been shown and framed by the
// window manager (when the frame's size becomes known).
void whenFramed(QWidget* window, std::function<void()> action);
// Centres a window's outer rectangle on the desktop's work area.
void centreOnDesktop(QWidget* window);
// A top-level window's outer size: the one given to setOuterGeometry(), or
// its frame's (its own size until the window manager has framed it).
QSize outerSize(const QWidget* window);

// ---- Colours and numbers -------------------------------------------------------------
// 0x00BBGGRR (red in the lowest byte) to QColor and back.
QColor toQColor(raster::canvas::Colour colour);
raster::canvas::Colour fromQColor(const QColor& colour);
// The system's button-face colour as a canvas colour.
raster::canvas::Colour buttonFaceColour();

// The user's locale's decimal separator (UTF-8).
const std::string& decimalSeparator();
// The control's text converted to an extended number; raises the conversion
// error for a text that is not a number.
long double textValue(const QString& text);
// The number text of a value, with the locale's separator.
QString numberText(long double value);
// A number text written with a point (a default), in the locale's form.
QString localeText(std::string_view pointText);

// ---- Captions ------------------------------------------------------------------------
// The design's sizes were measured for its bitmap font, and a stand-in can
// run wider or taller. Among `area`'s direct children, every control keeps
// its design place: a check box grows to the right and down as far as its
// caption needs, a label (sized to its caption) gives up the part of its
// height that reaches into the control below it, and neither ever reaches
// into a neighbour.
void fitCaptions(QWidget& area);

// ---- Boxes that show numbers -------------------------------------------------------
// A box keeps its whole text in its tooltip, so that a number longer than
// the box can be read whole; `about`, when given, follows on the next lines
// (what the box means, its unit and default).
void showWholeTextAsTip(QLineEdit* box, const QString& about = {});
// Writes a number text into a box and shows its leading digits: a box that
// is too narrow for the text cuts off its tail, where the least significant
// digits are, not the sign and the magnitude.
void setNumberText(QLineEdit* box, const QString& text);

// ---- Where a failed conversion's text came from ------------------------------------
// The box (or the grid cell) whose text is converted next. When the
// conversion fails, the guard gives it the focus with its text selected,
// showing its window if hidden, before the message: the user sees which
// of the many boxes holds the text the message quotes. A source whose text
// no longer is the failed text is left alone.
struct TextSource {
  QPointer<QWidget> widget;
  std::function<QString()> text;  // the source's text now
  std::function<void()> select;   // focuses the source with its text selected
};
void noteTextSource(TextSource source);
void noteTextSource(QLineEdit* box);
// The box's text converted to an extended number, the box noted as the
// source of the text.
long double textValue(QLineEdit* box);

}  // namespace gui::platform
