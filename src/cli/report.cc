#include "cli/report.h"

#include <nlohmann/json.hpp>

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// A figure as a JSON number, or null where it does not exist.
Json number(std::optional<long double> value) {
  if (!value) return nullptr;
  return static_cast<double>(*value);
}

// The figures of one gauge, by the names the built-in gauge's have.
Json accuracyJson(const model::accuracy::Figures& f) {
  Json figures;
  const auto values = model::accuracy::figureValues(f);
  for (std::size_t i = 0; i < model::accuracy::kFigureCount; ++i)
    figures[std::string(model::accuracy::kFigureNames[i].name)] =
        values[i] ? Json(*values[i]) : Json(nullptr);
  figures["learned_offset"] =
      f.learnedOffset ? number(static_cast<long double>(*f.learnedOffset)) : Json(nullptr);
  figures["true_offset"] = number(f.trueOffset);
  // Each discharge in which a model read empty, its gauge paired with the
  // true cell in the same discharge: late_s is gauge − true (negative:
  // early), null unless both read empty in it.
  Json discharges = Json::array();
  for (const model::accuracy::Discharge& d : f.discharges)
    discharges.push_back({{"true_empty_time_s", number(d.trueEmptyTimeS)},
                          {"gauge_empty_time_s", number(d.gaugeEmptyTimeS)},
                          {"late_s", number(d.lateS())}});
  figures["discharges"] = discharges;
  return figures;
}

Json warningsJson(const model::accuracy::Tracker& tracker) {
  Json warnings = Json::array();
  for (const model::accuracy::Warning& w : tracker.warnings())
    warnings.push_back({{"kind", std::string(model::accuracy::kindName(w.kind))},
                        {"time_s", static_cast<double>(w.timeS)},
                        {"text", w.text}});
  return warnings;
}

}  // namespace

std::string reportJson(const ReportInput& input) {
  const model::accuracy::Tracker& tracker = *input.tracker;
  const model::accuracy::Figures f = tracker.figures();
  Json doc;
  Json settings = Json::object();
  for (const auto& [name, text] : input.settings) settings[name] = text;
  doc["settings"] = settings;
  doc["listing"] = input.listing;
  doc["learned_offset"] =
      input.learnedOffsetText ? Json(*input.learnedOffsetText) : Json(nullptr);
  doc["blocks"] = f.blocks;
  doc["end"] = std::string(model::accuracy::endName(tracker.end()));
  if (!tracker.errorMessage().empty()) doc["error_message"] = tracker.errorMessage();

  doc["accuracy"] = accuracyJson(f);

  doc["warnings"] = warningsJson(tracker);
  if (!input.gauges.empty()) {
    Json gauges = Json::array();
    for (const PluginGaugeReport& g : input.gauges) {
      Json gauge;
      gauge["name"] = g.name;
      gauge["version"] = g.version;
      gauge["path"] = g.path;
      gauge["sha256"] = g.sha256 ? Json(*g.sha256) : Json(nullptr);
      gauge["end"] = g.end;
      gauge["error_message"] = g.errorMessage.empty() ? Json(nullptr) : Json(g.errorMessage);
      gauge["blocks"] = g.tracker->figures().blocks;
      gauge["accuracy"] = accuracyJson(g.tracker->figures());
      gauge["warnings"] = warningsJson(*g.tracker);
      gauges.push_back(gauge);
    }
    doc["gauges"] = gauges;
  }
  // Texts are the program's own or the user's; a byte that is not UTF-8
  // (typed into a box) is replaced rather than refused.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace cli
