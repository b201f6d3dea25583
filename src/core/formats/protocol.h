// Protocols: test procedures written as steps, as a stimulus for a run.
//
//   discharge at 0.5 C for 2 h
//   rest for 30 min at 10 °C
//   repeat 3 {
//     charge at 200 mCA until full
//     discharge at 1 C until empty
//   }
//
// One step per line, or several separated by commas. A step is
// `discharge at AMOUNT UNIT`, `charge at AMOUNT UNIT` or `rest`, then its end
// (`for AMOUNT TIMEUNIT`; `until empty` for a discharge, `until full` for a
// charge), and optionally `at AMOUNT °C` (or `at AMOUNT C`) for the
// temperature, before or after the end. Current units: C (= CA), CA, mCA,
// and with the cell's capacity A and mA; time units: s, min, h, d. A number
// and its unit may be written together (0.5C, 30min). A step lasts 1 ms at
// least. `repeat N { ... }`
// repeats a block, nested up to 32 deep. Words and time units are matched
// without regard to case, current units exactly. '#' starts a comment to
// the end of the line.
//
// The wording battery-simulation users write is read as well:
// `Discharge at C/5 for 10 hours`, `Rest for 10 minutes` (time units also
// sec, second(s), mins, minute(s), hr(s), hour(s), day(s)), and a remark in
// parentheses after a step, `(1 minute period)`, which is passed over and
// noted. Steps that need a cell voltage (`Hold at 4.2 V`, `until 4.2 V`,
// `at 2 W`, `at 5 Ohm`) are refused, saying why.
//
// A step without a temperature keeps the temperature of the step before it,
// as a climate chamber holds its last setting (also from one pass of a
// repeated protocol to the next); before any step sets one, the control
// window's temperature generator runs. A protocol expands, step by step and never all at once, into
// the same segments as a load profile (see schedule.h): a step's end lies at
// its start plus its duration, or where the cell meets its condition.
//
// A refused protocol names the line, the column and the word.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/schedule.h"

namespace formats::protocol {

struct Options {
  long double capacityAh = 0;  // Ah; needed for A and mA, 0 when not given
};

// what(), e.g. "line 3, column 18, at 'fro': expected ..."; a word that is
// missing is "at the end of the line"; an error of the whole file names line
// 1 alone, with column 0.
class ProtocolError : public std::runtime_error {
 public:
  ProtocolError(std::int64_t line, int column, std::string_view word, std::string_view message);
  std::int64_t line() const { return line_; }
  int column() const { return column_; }

 private:
  std::int64_t line_;
  int column_;
};

struct Step {
  long double current = 0;  // CA, positive discharges
  model::schedule::SegmentEnd until = model::schedule::SegmentEnd::AtTime;
  long double duration = 0;  // s, for SegmentEnd::AtTime
  bool hasTemperature = false;
  long double temperature = 0;  // °C
};

// A step, or a block repeated `count` times.
struct Item {
  bool isRepeat = false;
  Step step;
  std::int64_t count = 0;
  std::vector<Item> items;
};

struct Protocol {
  std::vector<Item> items;
  // The steps as expanded (saturated at INT64_MAX) and, where no step waits
  // for a condition, their total duration in s.
  std::int64_t expandedSteps = 0;
  bool fixedDuration = true;
  long double duration = 0;
  // What was read but not used, in words (a remark such as "(1 minute
  // period)" after a step).
  std::vector<std::string> notes;
};

// Throws ProtocolError. The text is at most 1 MiB.
Protocol parse(std::string_view text, const Options& options);
// The same on a file; a file that cannot be opened is a std::runtime_error.
Protocol parseFile(const std::string& path, const Options& options);

// The protocol's steps as segments, one at a time.
class Source : public model::schedule::SegmentSource {
 public:
  explicit Source(Protocol protocol);
  // The stack points into the protocol it holds.
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  bool next(long double start, model::schedule::Segment& segment) override;
  void rewind() override;

 private:
  struct Frame {
    const std::vector<Item>* items;
    std::size_t index;
    std::int64_t remaining;  // passes left over this block, this one included
  };
  Protocol protocol_;
  std::vector<Frame> stack_;
  // The temperature the last step that gave one set, kept by the steps
  // without one.
  bool hasTemperature_ = false;
  long double temperature_ = 0;  // °C
};

}  // namespace formats::protocol
