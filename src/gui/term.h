// The status terminal: a small window whose list box shows the fourteen
// lines of the true cell's and the gauge's figures. The listing is rebuilt
// each time the window becomes visible and after every block of a run.
//
// A run rewrites the listing after every block, some ten thousand times a
// run and far more often than anyone can read it, so a run only notes the
// state of each block (noteStatus) and the listing is written from the last
// note when the run's message pump next shows it (flushListing). What the
// window ends up showing is exactly what writing every block would show.
#pragma once

#include <QFont>
#include <QWidget>
#include <string_view>

#include "core/model/engine.h"

class QListWidget;

namespace gui::term {

// Every listing line is shown whole: the listing's font is the design face
// at the design size, made smaller only as far as needed for its character
// cell to fit the item height and for the longest line a figure can give
// (negative, fifteen digits, an exponent) to fit the list box's width.
inline constexpr int kSmallestListingPixels = 6;
// The margin either side of an item's text in a list box.
int listingTextMargin(const QWidget& list);
// The widest listing line, with long figures, in a font (its advance).
int longestListingLineWidth(const QFont& font, std::string_view decimalSeparator);
// `font`, shrunk until its height fits `cellHeight` and the widest line fits
// `availableWidth` (the room for the text, margins taken off), but no smaller than
// kSmallestListingPixels.
QFont fitListingFont(QFont font, int cellHeight, int availableWidth,
                     std::string_view decimalSeparator);

class Tterminal final : public QWidget {
 public:
  Tterminal();

  // Replaces the list box's contents with the engine's fourteen lines.
  void showStatus();
  // Show handler: lists the engine's state.
  void FormShow();

  // The run's showStatus: keeps the engine's state as it is now, for the
  // next flushListing.
  void noteStatus();
  // Writes the listing of the last noted state, if not written yet.
  void flushListing();

  QListWidget* vlist = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Fits the listing's font to the list box's present width.
  void fitListing();
  void writeListing(const model::engine::State& shown);

  model::engine::State noted_;
  bool notePending_ = false;
};

}  // namespace gui::term
