/*
 * Turns a session into JSON text and back, and loads and stores it as a file. Reading goes from
 * read to fromJson, which checks the format and version, fills an Opened with the defaults and
 * passes it to the section readers. They overwrite what the JSON holds and collect the names of
 * absent and unrecognised entries; a value of the wrong type throws ReadError, so no half-read
 * session is returned. Neither read nor write changes decimal separators: toPointForm and
 * toLocaleForm are separate steps for the caller. The remaining functions compare a plugin file
 * with its recorded digest and word notes for the user.
 */
#include "core/formats/session.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/text/atomic_file.h"
#include "core/text/file_digest.h"
#include "core/text/numtext.h"

namespace formats::session {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Writer and reader share these keys. A new top-level key also has to join the comparison at the
// end of fromJson, or it is reported as unknown.
constexpr std::string_view kFormatKey = "format";
constexpr std::string_view kVersionKey = "version";
constexpr std::string_view kMinorKey = "minor";
constexpr std::string_view kSettingsKey = "settings";
constexpr std::string_view kPointsKey = "points";
constexpr std::string_view kOtherKey = "other";
constexpr std::string_view kGaugesKey = "gauges";

// kOtherEntries lists the entries in the order of Other.
constexpr bool otherInOrder() {
  constexpr std::string_view names[] = {
      "stimulus",    "stimulusPath",        "chargePositive",    "repeat",
      "capacity_Ah", "chargeEfficiencyPct", "dischargePositive", "profileColumns"};
  // A table longer than names would index past the array, which is not a constant expression, so
  // the build stops there; a shorter one is caught by the size comparison after the loop.
  for (std::size_t i = 0; i < kOtherEntries.size(); ++i)
    if (kOtherEntries[i].name != names[i]) return false;
  return std::size(names) == kOtherEntries.size();
}
// Texts are stored in session.other by table position, while readOther fetches the stimulus
// through the enum. Were the two orders to drift apart, a text would be read under the wrong name.
static_assert(otherInOrder());

std::string quoted(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

// What a JSON value is, in a user's words.
std::string kindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return "a text";
    case Json::value_t::boolean:
      return "true or false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a number";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::null:
      return "null";
    // Takes in nlohmann's binary and discarded kinds, which a successful parse of JSON text does
    // not produce.
    default:
      return "not a value";
  }
}

// Being noreturn, it lets callers use the value right after their type check without an else. A
// number in the points gives, for example, "points row 3, column 2 is a number; it must be a text
// (in quotes)".
[[noreturn]] void wrongType(std::string_view where, const Json& value, std::string_view expected) {
  throw ReadError(std::string(where) + " is " + kindOf(value) + "; it must be " +
                  std::string(expected));
}

// A whole number from 0 up, as a version is written.
long long versionNumber(const Json& value, std::string_view where) {
  // nlohmann stores 1.0 as a floating-point number, so it is refused although its value is whole.
  if (!value.is_number_integer() && !value.is_number_unsigned())
    wrongType(where, value, "a whole number");
  // Unsigned values go first because the largest do not fit a long long. They are capped, so
  // 5000000000 comes back as 1000000; the cap must stay above kVersion for the caller's comparison
  // to hold.
  if (value.is_number_unsigned()) {
    const auto n = value.get<unsigned long long>();
    return n > 1000000 ? 1000000 : static_cast<long long>(n);
  }
  // The parser stores whole numbers from 0 up as unsigned, so what arrives here from a parsed
  // session is negative.
  const auto n = value.get<long long>();
  if (n < 0)
    throw ReadError(std::string(where) + " is " + std::to_string(n) + "; it must be 0 or more");
  return n;
}

// nlohmann's message without its bracketed code.
std::string parseMessage(const Json::parse_error& error) {
  std::string text = error.what();
  const std::size_t close = text.find("] ");
  // Erases through the bracket and the space after it, hence the 2. A text without the expected
  // prefix is returned whole.
  if (text.rfind("[json.exception", 0) == 0 && close != std::string::npos) text.erase(0, close + 2);
  return text;
}

// True for no content at all as well, since nothing is found in either case.
bool onlySpace(std::string_view content) {
  return content.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The cells are kept as the texts they are; whether they read as numbers is not checked here. Rows
// and columns are counted from 1 in the messages.
Points readPoints(const Json& value) {
  const std::string where(kPointsKey);
  if (!value.is_array()) wrongType(where, value, "a list of twenty rows");
  // The loop below is bounded by the size of Points, not of the list, and nlohmann's const
  // operator[] does not check its index, so the count has to be right beforehand.
  if (value.size() != std::size_t{model::engine::kFitPoints})
    throw ReadError(where + " holds " + std::to_string(value.size()) + " rows; it must hold " +
                    std::to_string(model::engine::kFitPoints) +
                    " (temperature, days and percent each)");
  Points points;
  for (std::size_t r = 0; r < points.size(); ++r) {
    const Json& row = value[r];
    const std::string rowName = where + " row " + std::to_string(r + 1);
    if (!row.is_array()) wrongType(rowName, row, "a list of three texts");
    if (row.size() != 3)
      throw ReadError(rowName + " holds " + std::to_string(row.size()) +
                      " entries; it must hold three (temperature, days, percent)");
    for (std::size_t c = 0; c < 3; ++c) {
      if (!row[c].is_string())
        wrongType(rowName + ", column " + std::to_string(c + 1), row[c], "a text (in quotes)");
      points[r][c] = row[c].get<std::string>();
    }
  }
  return points;
}

// Expects opened.session to hold the defaults already: a setting that is absent is noted as
// missing and simply keeps its default. Going through the table rather than the object is what
// finds the absent ones.
void readSettings(const Json& value, Opened& opened) {
  const std::string group(kSettingsKey);
  if (!value.is_object()) wrongType(group, value, "an object of NAME: value");
  for (const model::settings::Setting& setting : model::settings::kSettings) {
    const std::string name(setting.name);
    const auto it = value.find(name);
    if (it == value.end()) {
      opened.missing.push_back(group + "." + name);
      continue;
    }
    const std::string where = group + "." + name;
    if (setting.kind == model::settings::Kind::CheckBox) {
      if (!it->is_boolean()) wrongType(where, *it, "true or false");
      // Check boxes are booleans in the JSON but "1" or "0" in the session; toJson turns them back
      // through checked().
      opened.session[setting.key] = std::string(it->get<bool>() ? "1" : "0");
    } else {
      if (!it->is_string()) wrongType(where, *it, "a text (in quotes)");
      opened.session[setting.key] = it->get<std::string>();
    }
  }
  // A second pass, over the object this time, finds names the table does not have. They are noted,
  // not refused.
  for (const auto& item : value.items())
    if (!model::settings::find(item.key())) opened.unknown.push_back(group + "." + item.key());
}

// Goes through the object's own entries and looks each up in kOtherEntries, whose index i is also
// the place in session.other. Absent entries are found afterwards and keep the defaults set before
// the call.
void readOther(const Json& value, Opened& opened) {
  const std::string group(kOtherKey);
  if (!value.is_object()) wrongType(group, value, "an object of NAME: text");
  for (const auto& item : value.items()) {
    bool known = false;
    for (std::size_t i = 0; i < kOtherEntries.size(); ++i) {
      if (kOtherEntries[i].name != item.key()) continue;
      known = true;
      const std::string where = group + "." + item.key();
      if (kOtherEntries[i].kind == OtherKind::Flag) {
        if (!item.value().is_boolean()) wrongType(where, item.value(), "true or false");
        opened.session.other[i] = std::string(item.value().get<bool>() ? "1" : "0");
      } else {
        if (!item.value().is_string()) wrongType(where, item.value(), "a text (in quotes)");
        opened.session.other[i] = item.value().get<std::string>();
      }
    }
    if (!known) opened.unknown.push_back(group + "." + item.key());
  }
  for (const OtherEntry& entry : kOtherEntries)
    if (!value.contains(std::string(entry.name)))
      opened.missing.push_back(group + "." + std::string(entry.name));
  // Tested after the loop so that the text finally in force is checked, be it from the JSON or the
  // default.
  const std::string& stimulus = opened.session[Other::stimulus];
  if (!stimulus.empty() && stimulus != kProfile && stimulus != kProtocol)
    throw ReadError(group + ".stimulus is \"" + stimulus +
                    "\"; it must be \"\" (the built-in generators), \"profile\" or \"protocol\"");
}

// Capitals are refused because pluginFileProblem compares digests as plain texts, where the same
// digest in another case would count as a different file.
bool isSha256(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

void readGauges(const Json& value, Opened& opened) {
  const std::string group(kGaugesKey);
  if (!value.is_array()) wrongType(group, value, "a list of plugins");
  // Checked before the loop, so a list that is too long is refused whole rather than cut to the
  // limit.
  if (value.size() > kMaxGauges)
    throw ReadError(group + " holds " + std::to_string(value.size()) + " plugins; at most " +
                    std::to_string(kMaxGauges) + " ride one run");
  for (std::size_t i = 0; i < value.size(); ++i) {
    const Json& item = value[i];
    const std::string where = group + " row " + std::to_string(i + 1);
    if (!item.is_object()) wrongType(where, item, "an object with path, sha256 and params");
    GaugePlugin plugin;
    // An absent optional key leaves the target as it was. A key that is present must be a text,
    // even when it is optional.
    const auto text = [&](std::string_view key, std::string& into, bool required) {
      const auto it = item.find(std::string(key));
      if (it == item.end()) {
        if (required) throw ReadError(where + " has no \"" + std::string(key) + "\"");
        return;
      }
      if (!it->is_string()) wrongType(where + "." + std::string(key), *it, "a text (in quotes)");
      into = it->get<std::string>();
    };
    text("path", plugin.path, true);
    text("sha256", plugin.sha256, true);
    text("params", plugin.params, false);
    if (plugin.path.empty())
      throw ReadError(where + ".path is empty; it must name the plugin's file");
    if (!isSha256(plugin.sha256))
      throw ReadError(where + ".sha256 is \"" + plugin.sha256 +
                      "\"; it must be the file's SHA-256, 64 hexadecimal digits in lowercase "
                      "(as sha256sum prints it)");
    // Extra keys are noted with their row, such as "gauges row 2.color", and do not stop the
    // reading.
    for (const auto& entry : item.items())
      if (entry.key() != "path" && entry.key() != "sha256" && entry.key() != "params")
        opened.unknown.push_back(where + "." + entry.key());
    opened.session.gauges.push_back(std::move(plugin));
  }
}

// Replaces the first occurrence alone and returns a text without one unchanged. Both callers first
// make sure that the text reads as a number.
std::string replaceSeparator(std::string_view text, std::string_view from, std::string_view to) {
  std::string result(text);
  const std::size_t at = result.find(from);
  if (at != std::string::npos) result.replace(at, from.size(), to);
  return result;
}

// The conversion is run just to see whether it throws, and its value is dropped. Exceptions other
// than ConversionError pass through.
bool readsAsNumber(std::string_view text, std::string_view separator) {
  try {
    static_cast<void>(text::numtext::textToNumber(text, separator));
    return true;
  } catch (const text::numtext::ConversionError&) {
    return false;
  }
}

// Applies convert to the edit boxes, the point cells and the other entries of kind Number. The
// rest must stay out: a file name such as 1.5 reads as a number too, and changing its point would
// name another file. Plugin paths and params are left alone for that reason as well.
template <typename Convert>
Session convertTexts(Session session, Convert convert) {
  for (const model::settings::Setting& setting : model::settings::kSettings)
    if (setting.kind == model::settings::Kind::EditBox)
      session[setting.key] = convert(session[setting.key]);
  for (PointRow& row : session.points)
    for (std::string& cell : row) cell = convert(cell);
  for (std::size_t i = 0; i < kOtherEntries.size(); ++i)
    if (kOtherEntries[i].kind == OtherKind::Number) session.other[i] = convert(session.other[i]);
  return session;
}

}  // namespace

// Covers the settings, the points and the other entries, which is what lets fromJson accept a
// session with entries missing. Gauges are not touched.
Session defaults() {
  Session session;
  for (const model::settings::Setting& setting : model::settings::kSettings)
    session[setting.key] = std::string(setting.defaultText);
  for (std::size_t r = 0; r < session.points.size(); ++r)
    for (std::size_t c = 0; c < 3; ++c)
      session.points[r][c] = std::string(model::settings::kDefaultPoints[r][c]);
  for (std::size_t i = 0; i < kOtherEntries.size(); ++i)
    session.other[i] = std::string(kOtherEntries[i].defaultText);
  return session;
}

std::string toJson(const Session& session) {
  // The ordered type keeps keys in the order they are inserted, so the order of the statements
  // here is the order in the output; plain Json would sort them.
  OrderedJson file;
  file[std::string(kFormatKey)] = kFormat;
  file[std::string(kVersionKey)] = kVersion;
  // The minor number follows the content: without gauges the session gets
  // kMinorVersionWithoutGauges, and the gauges key is left out further down. The two conditions
  // must stay the same.
  file[std::string(kMinorKey)] =
      session.gauges.empty() ? kMinorVersionWithoutGauges : kMinorVersion;
  OrderedJson values = OrderedJson::object();
  for (const model::settings::Setting& setting : model::settings::kSettings) {
    const std::string name(setting.name);
    if (setting.kind == model::settings::Kind::CheckBox)
      values[name] = session.checked(setting.key);
    else
      values[name] = session[setting.key];
  }
  file[std::string(kSettingsKey)] = values;
  OrderedJson points = OrderedJson::array();
  // Three texts in braces become a JSON list. nlohmann makes an object from braces only when each
  // element is itself a pair that begins with a text.
  for (const PointRow& row : session.points) points.push_back({row[0], row[1], row[2]});
  file[std::string(kPointsKey)] = points;
  OrderedJson other = OrderedJson::object();
  for (std::size_t i = 0; i < kOtherEntries.size(); ++i) {
    const std::string name(kOtherEntries[i].name);
    // Any text other than "1" is written as false.
    if (kOtherEntries[i].kind == OtherKind::Flag)
      other[name] = session.other[i] == "1";
    else
      other[name] = session.other[i];
  }
  file[std::string(kOtherKey)] = other;
  if (!session.gauges.empty()) {
    OrderedJson gauges = OrderedJson::array();
    for (const GaugePlugin& plugin : session.gauges) {
      OrderedJson item = OrderedJson::object();
      item["path"] = plugin.path;
      item["sha256"] = plugin.sha256;
      item["params"] = plugin.params;
      gauges.push_back(std::move(item));
    }
    file[std::string(kGaugesKey)] = std::move(gauges);
  }
  // Texts the user typed may hold bytes that are not UTF-8; they are kept
  // as the replacement character rather than refusing the whole session.
  return file.dump(2, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
}

// The checks run from general to particular: empty, not JSON, not a session, wrong version, then
// the sections. A foreign file is thus told what it is before its contents are faulted. Settings
// and points are required; minor, other and gauges may be absent.
Opened fromJson(std::string_view content) {
  if (onlySpace(content)) throw ReadError("is empty, not a session");
  Json file;
  // parse_error derives from Json::exception, so its handler has to come first. For the five bytes
  // {"a": the parser reports byte 6, which is beyond the size, and the session counts as cut off.
  try {
    file = Json::parse(content);
  } catch (const Json::parse_error& e) {
    // nlohmann names the byte after the last one it read: past the end when
    // the text stopped in the middle of a value.
    if (e.byte > content.size())
      throw ReadError("is cut off: the session ends before its JSON is complete");
    throw ReadError("is not JSON: " + parseMessage(e));
  } catch (const Json::exception& e) {
    // A number beyond what a double holds, and the like.
    throw ReadError(std::string("is not JSON that can be read: ") + e.what());
  }
  const auto formatIt = file.is_object() ? file.find(std::string(kFormatKey)) : file.end();
  // The order of the tests matters: the iterator is dereferenced only once it is known to point at
  // an entry, and read as a string only once it is one.
  if (!file.is_object() || formatIt == file.end() || !formatIt->is_string() ||
      formatIt->get<std::string>() != kFormat)
    throw ReadError("is JSON but not a gaugelab session (it has no " + quoted(kFormatKey) + ": " +
                    quoted(kFormat) + ")");

  const auto versionIt = file.find(std::string(kVersionKey));
  if (versionIt == file.end()) throw ReadError("has no " + quoted(kVersionKey));
  const long long version = versionNumber(*versionIt, kVersionKey);
  // The version as written: one beyond what a number here holds is named
  // as it is, not as the largest version this reader counts to.
  if (version > kVersion)
    throw ReadError("is a session of version " + versionIt->dump() +
                    ", written by a newer gaugelab; this one reads version " +
                    std::to_string(kVersion));
  // Only 0 can arrive here, as versionNumber has already refused negative numbers.
  if (version < 1)
    throw ReadError("has version " + std::to_string(version) + ", which never existed");

  // The defaults must be in place before the section readers run, since these overwrite just what
  // the JSON gives.
  Opened opened;
  opened.session = defaults();
  // The minor number has to be well formed, but its value decides nothing: a session with a higher
  // one is read, and entries it adds are noted as unknown.
  if (const auto minorIt = file.find(std::string(kMinorKey)); minorIt != file.end())
    static_cast<void>(versionNumber(*minorIt, kMinorKey));
  const auto settingsIt = file.find(std::string(kSettingsKey));
  if (settingsIt == file.end()) throw ReadError("has no " + quoted(kSettingsKey));
  readSettings(*settingsIt, opened);
  const auto pointsIt = file.find(std::string(kPointsKey));
  if (pointsIt == file.end()) throw ReadError("has no " + quoted(kPointsKey));
  opened.session.points = readPoints(*pointsIt);
  if (const auto otherIt = file.find(std::string(kOtherKey)); otherIt != file.end())
    readOther(*otherIt, opened);
  else
    for (const OtherEntry& entry : kOtherEntries)
      opened.missing.push_back(std::string(kOtherKey) + "." + std::string(entry.name));
  // Absent gauges are not noted as missing, because toJson leaves the key out when there are none.
  if (const auto gaugesIt = file.find(std::string(kGaugesKey)); gaugesIt != file.end())
    readGauges(*gaugesIt, opened);

  for (const auto& item : file.items()) {
    const std::string& key = item.key();
    if (key != kFormatKey && key != kVersionKey && key != kMinorKey && key != kSettingsKey &&
        key != kPointsKey && key != kOtherKey && key != kGaugesKey)
      opened.unknown.push_back(key);
  }
  return opened;
}

Opened read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Copied at once, as building the message could change errno.
    const int error = errno;
    throw ReadError(path + ": cannot be read: " + std::strerror(error));
  }
  // One byte more than the limit is asked for: if it arrives, the file is too large, and the rest
  // need not be read to know it.
  std::string content(kMaxFileBytes + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // A file shorter than the buffer sets the fail and end-of-file bits, which is the normal case
  // here, so bad() alone is tested and gcount() tells how much arrived.
  if (in.bad()) throw ReadError(path + ": cannot be read");
  content.resize(static_cast<std::size_t>(in.gcount()));
  if (content.size() > kMaxFileBytes)
    throw ReadError(path + ": is larger than " + std::to_string(kMaxFileBytes >> 20) +
                    " MiB, far too large for a session");
  // Messages from fromJson begin with a verb so that the path can stand in front, as in "a.json:
  // is empty, not a session".
  try {
    return fromJson(content);
  } catch (const ReadError& e) {
    throw ReadError(path + ": " + e.what());
  }
}

// The JSON text is complete before writeFile is called, so a failure while building it leaves the
// file untouched.
void write(const std::string& path, const Session& session) {
  text::atomic_file::writeFile(path, toJson(session));
}

// A text that does not read as a number with this separator is returned as it is, so half-typed
// input survives. With a comma as separator, "2,5" becomes "2.5".
std::string toPointForm(std::string_view text, std::string_view separator) {
  if (separator == "." || !readsAsNumber(text, separator)) return std::string(text);
  return replaceSeparator(text, separator, ".");
}

// The reverse of toPointForm: here the text must read as a number with a point.
std::string toLocaleForm(std::string_view text, std::string_view separator) {
  if (separator == "." || !readsAsNumber(text, ".")) return std::string(text);
  return replaceSeparator(text, ".", separator);
}

// The inner call picks the overload for texts. The lambda holds a view of the separator, which is
// enough because convertTexts is done with it before returning.
Session toPointForm(Session session, std::string_view separator) {
  return convertTexts(std::move(session), [separator](const std::string& text) {
    return toPointForm(text, separator);
  });
}

Session toLocaleForm(Session session, std::string_view separator) {
  return convertTexts(std::move(session), [separator](const std::string& text) {
    return toLocaleForm(text, separator);
  });
}

std::optional<std::string> pluginSha256(const std::string& path) {
  return text::file_digest::fileSha256(path);
}

// Returns nothing when the digests match, otherwise a sentence for the user. The file is looked up
// by the path as stored; the visible form serves the message alone.
std::optional<std::string> pluginFileProblem(const GaugePlugin& plugin) {
  const std::optional<std::string> now = pluginSha256(plugin.path);
  const std::string path = text::visible_text::visibleText(plugin.path);
  if (!now) return "the gauge plugin " + path + " cannot be read";
  if (*now != plugin.sha256)
    return "the gauge plugin " + path +
           " is not the file the session was saved with: its SHA-256 is now " + *now +
           ", the session's is " + plugin.sha256;
  return std::nullopt;
}

std::string nameList(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Three names give "a, b and c": before the second, i + 1 is 2, not 3, so a comma is added;
    // before the third it is 3, so "and" is. A single name stands alone and an empty list gives an
    // empty text.
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// The first few names, shown visibly and cut short, and how many more: a
// session may hold any number of entries under any names.
std::string fewNames(const std::vector<std::string>& names) {
  // With seven names, five are shown, followed by "and 2 more". The length limit counts bytes of
  // the raw name, before visibleText is applied.
  constexpr std::size_t kNamed = 5;
  constexpr std::size_t kNameBytes = 60;
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < names.size() && i < kNamed; ++i)
    shown.push_back(text::visible_text::visibleText(
        names[i].size() > kNameBytes ? names[i].substr(0, kNameBytes) + "…" : names[i]));
  if (names.size() > kNamed)
    shown.push_back(text::numtext::integerText(static_cast<std::int64_t>(names.size() - kNamed)) +
                    " more");
  return nameList(shown);
}

// Empty when there is nothing to tell, so a caller can test for that.
std::string entriesNote(const Opened& opened) {
  std::string note;
  if (!opened.unknown.empty())
    note +=
        "Left out, not known to this version of gaugelab (the session was written by a "
        "newer one): " +
        fewNames(opened.unknown) + ".";
  if (!opened.missing.empty()) {
    if (!note.empty()) note += ' ';
    // Missing names come from this program's own tables, so their number is bounded and they are
    // listed in full, unlike the unknown ones, which come from the session.
    note += "Not in the session, set to the defaults: " + nameList(opened.missing) + ".";
  }
  return note;
}

}  // namespace formats::session
