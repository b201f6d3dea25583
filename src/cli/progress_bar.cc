/*
 * Draws a text bar over itself on one terminal line, remembering the last text both to skip
 * identical redraws and to know whether there is anything to erase.
 */
#include "cli/progress_bar.h"

#include <unistd.h>

#include <algorithm>

namespace cli {

namespace {
constexpr int kWidth = 30;
}

// A null out_ turns update and clear into no-ops.
ProgressBar::ProgressBar(std::FILE* out) : out_(out && isatty(fileno(out)) ? out : nullptr) {}

ProgressBar::~ProgressBar() {
  clear();
}

void ProgressBar::update(double fraction, const std::string& note) {
  if (!out_) return;
  fraction = std::clamp(fraction, 0.0, 1.0);
  // Rounds down, so 0.99 fills 29 of 30 cells and only 1.0 fills the bar.
  const int filled = static_cast<int>(fraction * kWidth);
  // Appended piece by piece: GCC 12 misreads a chain of string additions
  // here as an overlapping copy (-Wrestrict).
  std::string text = "[";
  text.append(static_cast<std::size_t>(filled), '#');
  text.append(static_cast<std::size_t>(kWidth - filled), '-');
  text += "] ";
  char percent[16];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
  text += percent;
  if (!note.empty()) text += "  " + note;
  if (text == shown_) return;
  // Erasing to the line's end removes the tail of a longer previous note.
  std::fprintf(out_, "\r%s\x1b[K", text.c_str());
  std::fflush(out_);
  shown_ = std::move(text);
}

void ProgressBar::clear() {
  if (!out_ || shown_.empty()) return;
  std::fprintf(out_, "\r\x1b[K");
  std::fflush(out_);
  shown_.clear();
}

}  // namespace cli
