/*
 * Turns a chosen load profile or protocol into something a run can follow, and words what was read
 * for the user. Loaded::profile and Loaded::protocol read and check the file up front and keep the
 * outcome, with the settings, in the Loaded; the text methods word that outcome without reading
 * the file again. makeStimulus then builds a new source for each run from the same settings, so
 * one Loaded can drive many runs. runSchedule puts generators, stimulus and options together in
 * the order their references need and hands them to the engine.
 */
#include "core/formats/stimulus_file.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "core/text/numtext.h"

namespace formats::stimulus_file {

namespace {

// `columns`: the settings' columns, held where they never move.
profile::Options profileOptions(const Settings& s, const std::string& columns) {
  // Filled by position, so the order here must follow that of profile::Options.
  return {s.chargePositive, s.capacityAh, s.dischargePositive, columns};
}

// A looped log is read again every time it runs out; shorter than one step
// of the run, it would be read over and over within each step.
constexpr long double kShortestLoop = 1;  // s

}  // namespace

std::string spanText(long double seconds) {
  // Three figures or so are plenty for a span shown beside a name.
  auto shown = [](long double v) {
    // Whole numbers from 100 up, one decimal below: 9000 s is 2.5 h, and 7201 s is 2.0003 h, which
    // rounds to 2 h.
    return text::numtext::numberText(v >= 100 ? std::round(v) : std::round(v * 10) / 10);
  };
  // A unit holds until two of the next are reached: 119 s stays in seconds, 120 s becomes 2 min,
  // 7200 s 2 h and 172800 s 2 d.
  if (seconds < 120) return shown(seconds) + " s";
  if (seconds < 7200) return shown(seconds / 60) + " min";
  if (seconds < 172800) return shown(seconds / 3600) + " h";
  return shown(seconds / 86400) + " d";
}

namespace {

long double settingNumber(std::string_view name, std::string_view text,
                          std::string_view decimalSeparator) {
  try {
    return text::numtext::textToNumber(text, decimalSeparator);
  } catch (const text::numtext::ConversionError& e) {
    // The setting's name goes in front, so that the user can tell which of the two texts was
    // refused.
    throw std::runtime_error(std::string(name) + ": " + e.message());
  }
}

}  // namespace

long double capacityAhFromText(std::string_view text, std::string_view decimalSeparator) {
  const long double ah = settingNumber("capacity_Ah", text, decimalSeparator);
  // Written as a negation so that a NaN, which compares false, is refused too.
  if (!(ah > 0)) throw std::runtime_error("capacity_Ah must be above 0");
  return ah;
}

long double chargeEfficiencyFromText(std::string_view text, std::string_view decimalSeparator) {
  const long double pct = settingNumber("chargeEfficiencyPct", text, decimalSeparator);
  // Both ends are allowed, a NaN is not; 95 comes back as 0.95.
  if (!(pct >= 0 && pct <= 100)) throw std::runtime_error("chargeEfficiencyPct lies from 0 to 100");
  return pct / 100;
}

Loaded Loaded::profile(const std::string& path, const Settings& settings, Reading reading) {
  Loaded loaded;
  loaded.kind_ = Kind::Profile;
  loaded.path_ = path;
  loaded.settings_ = settings;
  // Set before the check, whose options are built on this copy; makeStimulus later builds on the
  // same one, so a run reads the columns that were checked.
  loaded.columns_ = std::make_shared<const std::string>(settings.columns);
  if (reading == Reading::Kept) {
    // The check fills the string through this pointer; bytes_ then holds it as const. Left null in
    // the other branch, bytes_ tells makeStimulus to open the file again.
    auto bytes = std::make_shared<std::string>();
    loaded.summary_ =
        profile::checkFileKeepingBytes(path, profileOptions(settings, *loaded.columns_), *bytes);
    loaded.bytes_ = std::move(bytes);
  } else {
    loaded.summary_ = profile::checkFile(path, profileOptions(settings, *loaded.columns_));
  }
  // Tested for a looped profile alone, since a shorter log may still run once. A span of exactly 1
  // s passes.
  if (settings.repeat && !(loaded.summary_.lastTime - loaded.summary_.firstTime >= kShortestLoop))
    throw std::runtime_error("the profile spans less than 1 s and cannot be looped");
  return loaded;
}

Loaded Loaded::protocol(const std::string& path, const Settings& settings) {
  Loaded loaded;
  loaded.kind_ = Kind::Protocol;
  loaded.path_ = path;
  loaded.settings_ = settings;
  // The capacity is the one setting the parser gets. columns_ stays null here, so it may be
  // dereferenced for a profile alone.
  loaded.protocol_ = protocol::parseFile(path, {settings.capacityAh});
  return loaded;
}

std::string Loaded::name() const {
  return std::filesystem::path(path_).filename().string();
}

std::string Loaded::contents() const {
  std::string text;
  if (kind_ == Kind::Profile) {
    const profile::Summary& s = summary_;
    text = "load profile " + name() + ": " + text::numtext::integerText(s.rows) + " rows from " +
           spanText(s.firstTime) + " to " + spanText(s.lastTime) +
           (s.layout.temperatureColumn != 0 ? ", with temperature" : "");
  } else {
    const protocol::Protocol& p = protocol_;
    // The count stops at the largest 64-bit number: there it is a bound.
    const bool saturated = p.expandedSteps == std::numeric_limits<std::int64_t>::max();
    text = "protocol " + name() + ": " + (saturated ? "at least " : "") +
           text::numtext::integerText(p.expandedSteps) +
           (p.expandedSteps == 1 ? " step" : " steps");
    // Without a fixed duration some step ends by the cell's state, so no span can be told
    // beforehand.
    text += p.fixedDuration ? ", " + spanText(p.duration) : ", waits for the cell";
  }
  return text;
}

std::string Loaded::description() const {
  std::string text = contents();
  if (settings_.repeat) text += ", repeated";
  // The sign is a matter of reading a log; the protocol parser never gets it, so a protocol's text
  // leaves it out.
  if (settings_.chargePositive && kind_ == Kind::Profile) text += ", charge positive";
  return text;
}

std::string Loaded::readingNotes() const {
  if (kind_ != Kind::Profile) {
    std::string text;
    for (const std::string& note : protocol_.notes) text += (text.empty() ? "" : "; ") + note;
    return text;
  }
  std::string text = profile::layoutText(summary_.layout);
  if (summary_.equalTimes > 0) {
    text += "; " + text::numtext::integerText(summary_.equalTimes) +
            (summary_.equalTimes == 1 ? " row has" : " rows have") +
            " the time of the row before: the later row holds";
  }
  return text;
}

bool Loaded::hasTemperatureColumn() const {
  return kind_ != Kind::Profile || summary_.layout.temperatureColumn != 0;
}

std::unique_ptr<model::stimulus::Stimulus> Loaded::makeStimulus(
    model::stimulus::Stimulus& generators, const model::engine::State& state) const {
  // Built anew on each call, so that a run starts at the schedule's beginning whatever an earlier
  // run has consumed.
  std::unique_ptr<model::schedule::SegmentSource> source;
  if (kind_ == Kind::Profile) {
    source = std::make_unique<profile::Source>(
        bytes_ ? profile::bytesOpener(bytes_) : profile::fileOpener(path_),
        profileOptions(settings_, *columns_), summary_);
  } else {
    source = std::make_unique<protocol::Source>(protocol_);
  }
  return std::make_unique<model::stimulus::ScheduleStimulus>(std::move(source), settings_.repeat,
                                                             generators, state);
}

model::run::RunEnd runSchedule(model::engine::Model& model, model::run::RunHost& host,
                               const ScheduleRun& run, model::run::StepObserver* observer,
                               const std::vector<model::run::Gauge*>& gauges) {
  // A missing schedule is the caller's mistake, not a bad file, hence logic_error and not one of
  // the errors a user's file raises.
  if (!run.schedule) throw std::logic_error("a schedule's run without its schedule");
  // Declared before the stimulus, which is given a reference to it: locals are destroyed in
  // reverse order, so the generators outlive their user.
  model::stimulus::BuiltInGenerators generators(model.state, run.evaluation);
  const std::unique_ptr<model::stimulus::Stimulus> stimulus =
      run.schedule->makeStimulus(generators, model.state);
  // The options carry a bare pointer; the stimulus stays owned here until btnSimulClick has
  // returned.
  model::run::RunOptions options{run.evaluation, stimulus.get(), run.chargeEfficiency};
  options.stepObserver = observer;
  options.gauges = gauges;
  return model::run::btnSimulClick(model, host, options);
}

}  // namespace formats::stimulus_file
