/*
 * Lays NAME=TEXT overrides over the default control texts, and makes one run of the model on the
 * caller's host. The two functions share no state: simulate takes the overrides themselves, not
 * the result of runControls. It stores boxes in the model's state before the run, and a standard
 * exception from either step comes back as text in the outcome.
 */
#include "cli/simulate.h"

#include <exception>
#include <memory>

#include "core/model/stimulus.h"

namespace cli {

ControlTexts runControls(const std::vector<Override>& overrides) {
  ControlTexts controls = runDefaults();
  for (const Override& o : overrides) {
    // Overrides apply in order, so the last of two with one name wins; a name in neither map is
    // passed over.
    if (controls.texts.count(o.name)) controls.texts[o.name] = o.text;
    // Just the exact text "1" ticks a box; "true" or an empty text clears it.
    if (controls.checks.count(o.name)) controls.checks[o.name] = o.text == "1";
  }
  checkNumbersConvert(controls, overrides);
  return controls;
}

Simulated simulate(model::engine::Model& model, HeadlessHost& host,
                   const std::vector<Override>& overrides,
                   const formats::stimulus_file::Loaded* schedule, long double chargeEfficiency,
                   const std::vector<model::run::Gauge*>& gauges) {
  Simulated outcome;
  try {
    storeSelfDischargeBoxes(model.state, overrides);
  } catch (const std::exception& e) {
    outcome.error = e.what();
    // The run never started; the report still says how it ended.
    host.runEnded(model::run::RunEnd::Error, *outcome.error);
    return outcome;
  }
  try {
    if (schedule) {
      // Declared before the stimulus so that it is destroyed after it; both must outlive the run,
      // since options holds a raw pointer to the stimulus.
      model::stimulus::BuiltInGenerators generators(model.state);
      const std::unique_ptr<model::stimulus::Stimulus> stimulus =
          schedule->makeStimulus(generators, model.state);
      model::run::RunOptions options{model::stimulus::Evaluation::Fast, stimulus.get(),
                                     chargeEfficiency, gauges};
      options.stepObserver = host.stepObserver();
      outcome.end = model::run::btnSimulClick(model, host, options);
    } else {
      // Without a schedule, chargeEfficiency goes unused and outcome.end stays empty.
      model::run::RunOptions options;
      options.gauges = gauges;
      options.stepObserver = host.stepObserver();
      model::run::btnSimulClick(model, host, options);
    }
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  // The run's own message ends it as well: "internal error".
  if (!outcome.error && !host.messages().empty()) outcome.error = host.messages().back();
  return outcome;
}

}  // namespace cli
