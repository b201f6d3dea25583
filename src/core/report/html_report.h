// The report an engineer hands on: one HTML file with everything in it
// (styles, pictures as inline SVG, the sorting of a study's table), so that
// it opens anywhere without network access and prints cleanly to PDF.
//
// Sections, each an element with its id: "run" (program version, date,
// what was run), "stimulus", "settings" (those that differ from the
// defaults, with units), "accuracy" (the figures), "gauges" (the plugin
// gauges that rode the run, only where there were any), "warnings" (each
// with what it means and what to try), "pictures", "listing". A study's page
// has "study", "results" (sortable by any column) and "pictures".
//
// Every text is escaped; nothing refers outside the file.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/formats/study.h"
#include "core/model/accuracy.h"

namespace report::html_report {

struct Picture {
  std::string caption;
  std::string svg;  // an SVG document as raster::picture::render writes it
};

struct Stimulus {
  std::string path;
  std::string description;  // what it holds: rows and span
  std::optional<std::string> sha256;
};

// A gauge plugin that rode the run beside the built-in gauge, as the
// reports give it.
struct PluginGauge {
  std::string name;
  std::string version;
  std::string path;
  std::optional<std::string> sha256;  // of the plugin file, none if unreadable
  std::string end;                    // "ok", "crashed", "timed_out", "refused", "invalid_estimate"
  std::string errorMessage;           // empty unless it failed
  const model::accuracy::Tracker* tracker = nullptr;
};

struct RunReport {
  std::string version;
  std::string date;
  std::string title;                 // what was run, in words
  std::optional<Stimulus> stimulus;  // none: the built-in generators
  std::vector<std::pair<std::string, std::string>> changedSettings;  // name, text
  const model::accuracy::Tracker* tracker = nullptr;
  std::string accuracyLine;
  // In the order the run took them, which gives each its look in the
  // pictures.
  std::vector<PluginGauge> gauges;
  std::vector<std::string> advice;  // per warning of the tracker, in its order
  std::vector<Picture> pictures;
  std::vector<std::string> listing;
};

std::string runReportHtml(const RunReport& report);

struct StudyReport {
  std::string version;
  std::string date;
  std::string title;
  const formats::study::Results* results = nullptr;
  std::vector<Picture> pictures;
};

std::string studyReportHtml(const StudyReport& report);

// The date and time now, as a report gives it: "2026-12-17 17:30 UTC".
std::string nowText();

// Text with &, <, > and " escaped.
std::string escaped(std::string_view text);

}  // namespace report::html_report
