// A one-line progress bar on a terminal, redrawn in place with a carriage
// return and only when its text changes, so that drawing it costs nothing
// next to the work it reports on.
#pragma once

#include <cstdio>
#include <string>

namespace cli {

class ProgressBar {
 public:
  // Draws on `out` only if it is a terminal.
  explicit ProgressBar(std::FILE* out);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  bool enabled() const { return out_ != nullptr; }
  // fraction from 0 to 1; note is shown after the percentage.
  void update(double fraction, const std::string& note);
  // Erases the bar, leaving the line empty.
  void clear();

 private:
  std::FILE* out_;
  std::string shown_;
};

}  // namespace cli
