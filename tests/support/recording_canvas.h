// A canvas for tests: it keeps every drawing call in order (operation,
// coordinates, colour, text) and, through the image canvas it extends, the
// pixels those calls leave, rasterised exactly as the command-line tool's
// images are. Tests can then check both what was asked of the window and
// what the window would show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/raster/image_canvas.h"

namespace testing_support {

using raster::canvas::Colour;
using raster::canvas::kBlack;

class RecordingCanvas : public raster::canvas::ImageCanvas {
 public:
  enum class Op {
    SetWindowColour,
    Erase,
    SetPenColour,
    SetFontColour,
    MoveTo,
    LineTo,
    SetPixel,
    TextOut
  };

  struct Call {
    Op op;
    int x = 0;
    int y = 0;
    Colour colour = 0;  // as passed: the colour argument, or the current pen/font colour
    std::string text;   // TextOut only

    bool operator==(const Call&) const = default;
  };

  // The outer size equals the client size unless given.
  RecordingCanvas(int clientWidth, int clientHeight, Colour windowColour = kBlack)
      : ImageCanvas(clientWidth, clientHeight, windowColour) {}
  RecordingCanvas(int clientWidth, int clientHeight, int outerWidth, int outerHeight,
                  Colour windowColour = kBlack)
      : ImageCanvas(clientWidth, clientHeight, outerWidth, outerHeight, windowColour) {}

  void setWindowColour(Colour colour) override {
    calls_.push_back({Op::SetWindowColour, 0, 0, colour, {}});
    ImageCanvas::setWindowColour(colour);
  }
  void erase() override {
    calls_.push_back({Op::Erase, 0, 0, windowColour(), {}});
    ImageCanvas::erase();
  }
  void setPenColour(Colour colour) override {
    calls_.push_back({Op::SetPenColour, 0, 0, colour, {}});
    ImageCanvas::setPenColour(colour);
  }
  void setFontColour(Colour colour) override {
    calls_.push_back({Op::SetFontColour, 0, 0, colour, {}});
    ImageCanvas::setFontColour(colour);
  }
  void moveTo(int x, int y) override {
    calls_.push_back({Op::MoveTo, x, y, penColour(), {}});
    ImageCanvas::moveTo(x, y);
  }
  void lineTo(int x, int y) override {
    calls_.push_back({Op::LineTo, x, y, penColour(), {}});
    ImageCanvas::lineTo(x, y);
  }
  void setPixel(int x, int y, Colour colour) override {
    calls_.push_back({Op::SetPixel, x, y, colour, {}});
    ImageCanvas::setPixel(x, y, colour);
  }
  void textOut(int x, int y, std::string_view text) override {
    calls_.push_back({Op::TextOut, x, y, fontColour(), std::string(text)});
    ImageCanvas::textOut(x, y, text);
  }

  const std::vector<Call>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }

  // The calls of one kind, in order.
  std::vector<Call> callsOf(Op op) const {
    std::vector<Call> out;
    for (const Call& c : calls_)
      if (c.op == op) out.push_back(c);
    return out;
  }
  std::size_t count(Op op) const {
    std::size_t n = 0;
    for (const Call& c : calls_) n += c.op == op ? 1 : 0;
    return n;
  }

 private:
  std::vector<Call> calls_;
};

}  // namespace testing_support
