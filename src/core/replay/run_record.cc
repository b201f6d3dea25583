/*
 * Logs what reaches a live run from outside, then plays it back against a second model and
 * compares how the two ended. Recorder and ReplayHost number the same calls from 0: pumps, stop
 * checks and message boxes share one counter, and the two live check boxes have one each. That
 * numbering ties a recorded change to its place in the repeat, so a change to what one side counts
 * must be made on the other too. replay() drives the ReplayHost through the run, finishes the
 * trace and takes the verdict from difference().
 */
#include "core/replay/run_record.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/model/accuracy.h"
#include "core/plots/graphplot.h"
#include "core/replay/trace.h"

namespace replay::run_record {

namespace {

static_assert(std::is_trivially_copyable_v<model::engine::State>,
              "the state is captured and restored as bytes");

// The time graph's scales of a model, in a fixed order.
std::array<const long double*, 4> graphScales(const model::engine::Model& model) {
  const model::engine::GraphScales& g = model.graphScales;
  return {&g.graphScaleX, &g.graphScaleTemp, &g.graphScaleCharge, &g.graphScaleCurrent};
}
// The writable twin, for restore(). Its order must match the overload above: a captured scale is
// known only by its position, so a swap here would put one scale's value into another.
std::array<long double*, 4> graphScales(model::engine::Model& model) {
  model::engine::GraphScales& g = model.graphScales;
  return {&g.graphScaleX, &g.graphScaleTemp, &g.graphScaleCharge, &g.graphScaleCurrent};
}

// Where the state's extended values lie. Only their ten significant bytes
// are compared: the six after them are padding, which a copy of a value may
// fill with whatever its source held.
constexpr std::size_t kExtendedFields[] = {offsetof(model::engine::State, dischTime),
                                           offsetof(model::engine::State, sdOfsScale),
                                           offsetof(model::engine::State, sdOfs),
                                           offsetof(model::engine::State, sdk),
                                           offsetof(model::engine::State, sdKb),
                                           offsetof(model::engine::State, effTref),
                                           offsetof(model::engine::State, effEDTk),
                                           offsetof(model::engine::State, effEDTdc),
                                           offsetof(model::engine::State, effRateK),
                                           offsetof(model::engine::State, graphDays),
                                           offsetof(model::engine::State, rSense),
                                           offsetof(model::engine::State, adcOffset),
                                           offsetof(model::engine::State, adcGainPct),
                                           offsetof(model::engine::State, loadFreq),
                                           offsetof(model::engine::State, loadMag),
                                           offsetof(model::engine::State, loadDCbias),
                                           offsetof(model::engine::State, tempFreq),
                                           offsetof(model::engine::State, tempMag),
                                           offsetof(model::engine::State, tempDC),
                                           offsetof(model::engine::State, schmittTh),
                                           offsetof(model::engine::State, trickleCurrent),
                                           offsetof(model::engine::State, dt),
                                           offsetof(model::engine::State, simTime),
                                           offsetof(model::engine::State, temperature),
                                           offsetof(model::engine::State, current),
                                           offsetof(model::engine::State, fullCharge),
                                           offsetof(model::engine::State, dischargedCharge),
                                           offsetof(model::engine::State, selfDischarge),
                                           offsetof(model::engine::State, trickleCharge),
                                           offsetof(model::engine::State, ggStepCharge)};

// With a 16-byte long double this zeroes bytes 10 to 15 of each listed field. An extended field
// left out of the list would keep its stray padding, and two equal states could then compare as
// different.
void clearPadding(std::array<unsigned char, sizeof(model::engine::State)>& bytes) {
  for (const std::size_t offset : kExtendedFields)
    std::memset(bytes.data() + offset + 10, 0, sizeof(long double) - 10);
}

Surroundings capture(const model::engine::Model& model, int graphWidth, int graphHeight) {
  Surroundings out;
  std::memcpy(out.state.data(), &model.state, out.state.size());
  // Cleaned at capture, so that same() can compare the whole array without knowing the fields.
  clearPadding(out.state);
  out.stopRequested = model.stopRequested;
  const std::array<const long double*, 4> scales = graphScales(model);
  // Each target array is ten bytes long, so a scale's padding is never copied and needs no
  // clearing.
  for (std::size_t i = 0; i < out.graphScales.size(); ++i)
    std::memcpy(out.graphScales[i].data(), scales[i], out.graphScales[i].size());
  out.graphWidth = graphWidth;
  out.graphHeight = graphHeight;
  return out;
}

Surroundings capture(const model::engine::Model& model, const raster::canvas::Canvas& graph) {
  return capture(model, graph.outerWidth(), graph.outerHeight());
}

// Puts back the state, Stop and the scales, but not the graph's size, which belongs to a canvas:
// the caller resizes that itself. Of each scale only the ten value bytes are written.
void restore(model::engine::Model& model, const Surroundings& s) {
  std::memcpy(static_cast<void*>(&model.state), s.state.data(), s.state.size());
  model.stopRequested = s.stopRequested;
  const std::array<long double*, 4> scales = graphScales(model);
  for (std::size_t i = 0; i < s.graphScales.size(); ++i)
    std::memcpy(static_cast<void*>(scales[i]), s.graphScales[i].data(), s.graphScales[i].size());
}

// The state and the scales compare as bytes, not as numbers: 0.0 and -0.0 differ, while a NaN
// matches a NaN of the same bits.
bool same(const Surroundings& a, const Surroundings& b) {
  return a == b;
}

// Notes a live check box's answer where it differs from the last one noted.
void note(std::vector<std::pair<std::int64_t, bool>>& changes, std::int64_t call, bool value) {
  // Answers false, false, true, true, false leave (0, false), (2, true), (4, false). The first
  // answer is noted whatever it is, so an empty list means the box was never asked.
  if (changes.empty() || changes.back().second != value) changes.emplace_back(call, value);
}

// The answer at `call`: the last change at or before it.
bool answerAt(const std::vector<std::pair<std::int64_t, bool>>& changes, std::size_t& cursor,
              std::int64_t call) {
  while (cursor + 1 < changes.size() && changes[cursor + 1].first <= call) ++cursor;
  // With (0, false), (2, true), (4, false), call 3 moves the cursor to the second entry and gives
  // true. The cursor only moves forward, so calls must come in rising order. An empty list gives
  // false.
  return !changes.empty() && changes[cursor].second;
}

// A canvas of the graph window's outer size at the moment, which keeps no
// pixel: the positions are computed, with their errors, and dropped.
class SizedNullCanvas final : public raster::canvas::Canvas {
 public:
  int outerWidth() const override { return width_; }
  int outerHeight() const override { return height_; }
  void resize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  void setWindowColour(raster::canvas::Colour) override {}
  void erase() override {}
  void setPenColour(raster::canvas::Colour) override {}
  void setFontColour(raster::canvas::Colour) override {}
  void moveTo(int, int) override {}
  void lineTo(int, int) override {}
  void setPixel(int, int, raster::canvas::Colour) override {}
  void textOut(int, int, std::string_view) override {}

 private:
  int width_ = 0;
  int height_ = 0;
};

// The recorded run's surroundings, answered from the record, with the
// model the repeat runs on.
class ReplayHost final : public model::run::RunHost {
 public:
  ReplayHost(const Record& record, std::FILE* trace, const std::function<void(double)>& progress,
             const MakeReplayGauges& makeGauges)
      : record_(record),
        gauges_(makeGauges ? makeGauges(model_.state) : ReplayGauges{}),
        writer_(model_.state, trace, std::nullopt, gauges_.columns),
        progress_(progress) {
    // The gauges and the writer were handed model_.state before it held the recorded start.
    // restore() writes into that same object, so a reference to it stays good and sees the start
    // from here on.
    restore(model_, record.start);
    graph_.resize(record.start.graphWidth, record.start.graphHeight);
  }

  std::string text(model::settings::Key key) override {
    // A box the run never read has no recorded answer; throwing ends the repeat instead of letting
    // it go on with an invented text.
    const auto it = record_.texts.find(key);
    if (it == record_.texts.end())
      throw std::logic_error("the repeat read a box the run did not: " +
                             std::string(model::settings::row(key).name));
    return it->second;
  }
  bool checked(model::settings::Key key) override {
    const auto it = record_.checks.find(key);
    if (it == record_.checks.end())
      throw std::logic_error("the repeat read a check box the run did not: " +
                             std::string(model::settings::row(key).name));
    return it->second;
  }
  // Each live box has its own call count and cursor, so the two may be asked in any interleaving.
  bool adcChecked() override { return answerAt(record_.adc, adcCursor_, adcCalls_++); }
  bool efficiencyChecked() override {
    return answerAt(record_.efficiency, efficiencyCursor_, efficiencyCalls_++);
  }
  std::string_view decimalSeparator() override { return record_.decimalSeparator; }

  // Takes a pump number just as Recorder::stopWithinStep() does. The answer is read after the
  // pump, once a change recorded there, such as Stop, has been restored.
  bool stopWithinStep() override {
    processMessages();
    return model_.stopRequested;
  }
  void processMessages() override {
    // The event comes first, so the current pump counts as done: with 4 recorded pumps the first
    // call reports 0.25. A record without pumps would divide by zero and reports nothing; a repeat
    // that pumps more often than the run stays at 1.
    event();
    if (progress_ && record_.pumps > 0)
      progress_(std::min(1.0, static_cast<double>(pumps_) / static_cast<double>(record_.pumps)));
  }
  void graphInit() override { plots::graphplot::graphInit(graph_, model_); }
  void graphPoint() override {
    // Counted before the drawing, which may throw, as Recorder::graphPoint() counts before it
    // forwards. A point whose drawing ends the run is thus counted on both sides.
    ++graphPoints_;
    writer_.graphPoint();
    plots::graphplot::graphPoint(graph_, model_);
  }
  void showStatus() override {}
  // Nothing is shown, but the box still uses up a pump number, as in Recorder::showMessage();
  // without that, later changes would be restored one pump off.
  void showMessage(std::string_view) override { event(); }
  void setOfsText(const std::string&) override {}
  void runStarted() override {
    tracker_.start();
    writer_.runStarted();
  }
  // The tracker goes first, because the writer is handed the error figure that already includes
  // this block.
  void blockEnded(const model::run::BlockEnd& block) override {
    tracker_.blockEnded(model_.state, block);
    writer_.blockEnded(tracker_.figures().finalErrorPct);
  }
  void runEnded(model::run::RunEnd end, std::string_view message) override {
    ended_ = true;
    end_ = end;
    message_ = message;
    // Taken at the same call at which Recorder captures the run's finish, so the two compare like
    // with like.
    finish_ = capture(model_, graph_);
  }

  // What differs from the record; empty when the repeat matched it.
  std::string difference() const {
    // Only the first mismatch is named, with the state compared last. The other fields mean
    // nothing until the end was reported, hence the test of ended_ before them.
    if (!ended_) return "the repeat did not end";
    if (end_ != record_.end) return "the repeat ended otherwise";
    if (message_ != record_.message) return "the repeat ended with another message";
    if (pumps_ != record_.pumps) return "the repeat pumped messages another number of times";
    if (graphPoints_ != record_.graphPoints) return "the repeat drew another number of points";
    if (!same(finish_, record_.finish)) return "the repeat ended in another state";
    return {};
  }
  trace::Writer& writer() { return writer_; }
  model::engine::Model& model() { return model_; }
  const ReplayGauges& gauges() const { return gauges_; }
  // How the repeat ended (once it has), as the run's further gauges are told.
  model::run::RunEnd end() const { return end_; }
  const std::string& message() const { return message_; }

 private:
  // A pump or a message box: the surroundings as the user left them there.
  void event() {
    // The cursor waits on a single entry. With changes at pumps 3 and 7, pumps 0 to 2 leave the
    // model alone, pump 3 restores the first and moves the cursor on, and nothing more is restored
    // until pump 7.
    const std::int64_t n = pumps_++;
    if (changeCursor_ < record_.changes.size() && record_.changes[changeCursor_].first == n) {
      const Surroundings& changed = record_.changes[changeCursor_++].second;
      restore(model_, changed);
      graph_.resize(changed.graphWidth, changed.graphHeight);
    }
  }

  // This and progress_ refer to replay()'s own arguments, so the host must not outlive that call.
  const Record& record_;
  // Members are initialised in the order declared here: the gauges are made from model_.state, and
  // the writer takes both the state and the gauges' columns. Keep the three in this order.
  model::engine::Model model_;
  ReplayGauges gauges_;
  trace::Writer writer_;
  const std::function<void(double)>& progress_;
  SizedNullCanvas graph_;
  model::accuracy::Tracker tracker_;
  std::int64_t pumps_ = 0;
  std::size_t changeCursor_ = 0;
  std::int64_t adcCalls_ = 0;
  std::size_t adcCursor_ = 0;
  std::int64_t efficiencyCalls_ = 0;
  std::size_t efficiencyCursor_ = 0;
  std::int64_t graphPoints_ = 0;
  bool ended_ = false;
  // A start value until runEnded() is called. A repeat that breaks off before that hands its
  // further gauges Error with an empty message.
  model::run::RunEnd end_ = model::run::RunEnd::Error;
  std::string message_;
  Surroundings finish_{};
};

}  // namespace

model::engine::State Surroundings::stateValue() const {
  model::engine::State s;
  std::memcpy(static_cast<void*>(&s), state.data(), state.size());
  return s;
}

// Clears the padding as capture() does; otherwise a state set here could differ from a captured
// one in bytes that carry no value.
void Surroundings::setState(const model::engine::State& s) {
  std::memcpy(state.data(), &s, state.size());
  clearPadding(state);
}

// Moves the record out, so record() has nothing dependable to show afterwards. Call it once, after
// the run has ended.
Record Recorder::take() {
  return std::move(record_);
}

Recorder::Recorder(const model::engine::Model& model, model::run::RunHost& host,
                   const raster::canvas::Canvas& graph)
    : model_(model), host_(host), graph_(graph) {
  // The start is taken on construction, not in runStarted(). Build the recorder once the model is
  // set up and directly before the run: a change made in between would be missing from the record.
  record_.start = capture(model_, graph_);
}

std::string Recorder::text(model::settings::Key key) {
  std::string text = host_.text(key);
  // Kept by key, not by call: a second read of the same box replaces the text of the first.
  record_.texts[key] = text;
  return text;
}

bool Recorder::checked(model::settings::Key key) {
  const bool value = host_.checked(key);
  record_.checks[key] = value;
  return value;
}

bool Recorder::adcChecked() {
  const bool value = host_.adcChecked();
  // The count rises on each call though only changes are stored, which keeps it in step with the
  // count in ReplayHost.
  note(record_.adc, adcCalls_++, value);
  return value;
}

bool Recorder::efficiencyChecked() {
  const bool value = host_.efficiencyChecked();
  note(record_.efficiency, efficiencyCalls_++, value);
  return value;
}

std::string_view Recorder::decimalSeparator() {
  const std::string_view separator = host_.decimalSeparator();
  // Copied into a string of the record's own, since the host's view need not live as long as the
  // record.
  record_.decimalSeparator = separator;
  return separator;
}

template <typename Pump>
void Recorder::recordChanges(Pump&& pump) {
  // Numbered before the pump runs, from 0. If pumps 0 and 1 change nothing and Stop is pressed in
  // pump 2, the list holds one entry, numbered 2, with the complete surroundings after it.
  const std::int64_t n = record_.pumps++;
  // Captured afresh for each pump. The run itself alters the state between pumps, so comparing
  // with the previous pump's capture would record the engine's own work as a change from outside.
  const Surroundings before = capture(model_, graph_);
  pump();
  Surroundings after = capture(model_, graph_);
  if (!same(before, after)) record_.changes.emplace_back(n, after);
}

void Recorder::processMessages() {
  recordChanges([this] { host_.processMessages(); });
}

// A pump within a step: recorded as any pump, so that the replay asks at
// the same place and sees the same changes.
bool Recorder::stopWithinStep() {
  bool stop = false;
  // recordChanges() discards what the pump returns, so the host's answer comes out through the
  // captured variable.
  recordChanges([this, &stop] { stop = host_.stopWithinStep(); });
  return stop || model_.stopRequested;
}

void Recorder::showMessage(std::string_view text) {
  recordChanges([this, text] { host_.showMessage(text); });
}

void Recorder::graphPoint() {
  ++record_.graphPoints;
  host_.graphPoint();
}

void Recorder::runEnded(model::run::RunEnd end, std::string_view message) {
  record_.ended = true;
  record_.end = end;
  record_.message = message;
  // Captured before the host is told, so whatever it does to the model on hearing of the end stays
  // out of the finish.
  record_.finish = capture(model_, graph_);
  host_.runEnded(end, message);
}

ReplayResult replay(const Record& record, std::FILE* trace,
                    const std::function<void(double share)>& progress,
                    const MakeReplayGauges& gauges) {
  ReplayResult result;
  // Without an end there is no finish to compare with, so nothing is run and no row is written.
  if (!record.ended) {
    result.difference = "the run has not ended";
    return result;
  }
  // The repeat runs on a model of its own, set to the recorded start: the
  // caller's model is never touched.
  ReplayHost host(record, trace, progress, gauges);
  try {
    // Both branches run on the host's own model and carry the same further gauges; they differ
    // only in where the stimulus comes from.
    if (record.schedule) {
      formats::stimulus_file::runSchedule(host.model(), host, *record.schedule, nullptr,
                                          host.gauges().gauges);
    } else {
      model::run::RunOptions options;
      options.gauges = host.gauges().gauges;
      model::run::btnSimulClick(host.model(), host, options);
    }
  } catch (const Cancelled&) {
    // Cancelled is itself a std::exception, so its handler must stand before the general one,
    // which would swallow it and hand the caller a result. The trace is left unfinished.
    throw;
  } catch (const std::exception&) {
    // The run's own error: the host has been told its message.
  }
  // The further gauges take in their held samples, which may end one of
  // them, before the last rows show their figures.
  if (host.gauges().runEnded)
    host.gauges().runEnded(host.model().state, host.end(), host.message());
  host.writer().finish();
  // Read after finish(), so that the last rows are counted.
  result.rows = host.writer().rows();
  // Worked out after the trace is complete, so a repeat that did not match has written its rows as
  // well; the caller must look at reproduced before using them.
  result.difference = host.difference();
  result.reproduced = result.difference.empty();
  return result;
}

}  // namespace replay::run_record
