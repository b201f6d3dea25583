// A session: everything the user has typed or ticked, kept in a JSON file so
// that the work of one sitting can be taken up again, handed to a colleague,
// or given to gaugelab-cli (--session=FILE.json).
//
// What a session holds: every row of the settings table (the control
// window's edit boxes and check boxes, its gauge-hardware window and the
// approximation dialog's boxes), the dialog's twenty point rows, and the
// entries of kOtherEntries. A new setting is a row of the settings table and
// comes into the session by itself; anything else a window holds (a loaded
// file's path) is one row of kOtherEntries.
//
// The file:
//   {"format": "gaugelab-session", "version": 1, "minor": 0,
//    "settings": {"inpk": "0.06973", ..., "M_ADC": true, ...},
//    "points": [["45", "25", "80"], ... twenty rows ...],
//    "other": {...},
//    "gauges": [{"path": "/work/fw/counter.so", "sha256": "9f2c...", "params": "k=1"}]}
// Edit boxes and cells are JSON strings, check boxes JSON booleans.
//
// "gauges" lists the gauge plugins that ride the run beside the built-in
// gauge, each with the SHA-256 of the file as it was when the session was
// saved: a plugin is code, and whoever opens the session decides whether to
// load it (the desktop asks, gaugelab-cli wants --trust-session-gauges);
// a file that changed since is refused by both. A session without plugins
// has no "gauges" and minor version 1, byte for byte what a reader that
// knows no plugins writes and reads whole.
//
// Numbers do not depend on the locale: a text that reads as a number with
// the user's decimal separator is stored with a point, and shown with the
// user's separator again when opened (toPointForm, toLocaleForm); any other
// text is kept as typed.
//
// Reading refuses, with a message that says what is wrong, and without
// changing anything: a file that is not JSON, one cut off before its end, JSON
// that is not a session (no format marker), a session of a newer major
// version, a field of the wrong type, and a grid without exactly twenty rows
// of three texts, and a plugin without a path or whose SHA-256 is not one
// (more than kMaxGauges plugins too). A session of the same major version with entries this
// program does not know (written by a newer minor version) opens; the
// entries are left out and named (Opened::unknown), never dropped silently.
// Entries the file lacks (written before they existed) take their start-up
// defaults and are named too (Opened::missing); a session without "gauges"
// has no plugins, which is no missing entry.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/settings.h"
#include "core/text/visible_text.h"

namespace formats::session {

inline constexpr std::string_view kFormat = "gaugelab-session";
// A reader refuses a larger major version: its entries may mean something
// else. A newer minor version only adds entries.
inline constexpr int kVersion = 1;
inline constexpr int kMinorVersion = 2;
// The minor version written for a session without gauge plugins: the one
// before plugins, whose readers take such a file whole.
inline constexpr int kMinorVersionWithoutGauges = 1;
// The most plugins a session names; a longer list is not a session's.
inline constexpr std::size_t kMaxGauges = 64;
// The largest file read, far beyond any session, so that a wrong file (a
// log, a disk image) fails early instead of filling memory.
inline constexpr std::size_t kMaxFileBytes = std::size_t{4} << 20;

// What a window holds beside the settings, each with its default; one row
// each, stored under "other". A Number is converted between the point form
// and the user's separator like an edit box; a Text (a file's path) is kept
// as it is; a Flag is a check box, "1" or "0", true or false in the file.
enum class OtherKind { Text, Number, Flag };
struct OtherEntry {
  std::string_view name;
  OtherKind kind;
  std::string_view defaultText;
};
// The control window's stimulus strip: the load profile or protocol in use
// ("" for the built-in generators) and the settings a schedule runs with.
enum class Other {
  stimulus,
  stimulusPath,
  chargePositive,
  repeat,
  capacityAh,
  chargeEfficiencyPct,
  dischargePositive,
  profileColumns
};
inline constexpr std::array<OtherEntry, 8> kOtherEntries{{
    {"stimulus", OtherKind::Text, ""},  // "", "profile" or "protocol"
    {"stimulusPath", OtherKind::Text, ""},
    {"chargePositive", OtherKind::Flag, "0"},
    {"repeat", OtherKind::Flag, "0"},
    {"capacity_Ah", OtherKind::Number, ""},
    {"chargeEfficiencyPct", OtherKind::Number, "100"},
    // The load profile's import choices: the sign forced the other way, and
    // the columns picked in the columns option's form ("" for the header's).
    {"dischargePositive", OtherKind::Flag, "0"},
    {"profileColumns", OtherKind::Text, ""},
}};
inline constexpr std::string_view kProfile = "profile";
inline constexpr std::string_view kProtocol = "protocol";

// A gauge plugin of the session: its file, the file's SHA-256 (64 lowercase
// hexadecimal digits) and the parameter text it is created with.
struct GaugePlugin {
  std::string path;
  std::string sha256;
  std::string params;
  bool operator==(const GaugePlugin&) const = default;
};

using PointRow = std::array<std::string, 3>;  // temperature, days, percent
using Points = std::array<PointRow, model::engine::kFitPoints>;

struct Session {
  // Per row of the settings table, by its Key: an edit box's text, a check
  // box's "1" (checked) or "0".
  std::array<std::string, model::settings::kSettings.size()> values;
  Points points;
  // Per row of kOtherEntries.
  std::array<std::string, kOtherEntries.size()> other;
  // In the order they ride the run; none by default.
  std::vector<GaugePlugin> gauges;

  std::string& operator[](model::settings::Key key) {
    return values[static_cast<std::size_t>(key)];
  }
  const std::string& operator[](model::settings::Key key) const {
    return values[static_cast<std::size_t>(key)];
  }
  bool checked(model::settings::Key key) const { return (*this)[key] == "1"; }
  std::string& operator[](Other entry) { return other[static_cast<std::size_t>(entry)]; }
  const std::string& operator[](Other entry) const {
    return other[static_cast<std::size_t>(entry)];
  }
  bool checked(Other entry) const { return (*this)[entry] == "1"; }
  bool operator==(const Session&) const = default;
};

// The session of a program just started: the settings table's defaults and
// the dialog's built-in points.
Session defaults();

// A refused file; the message says what is wrong with it.
class ReadError : public std::runtime_error {
 public:
  // Bytes from the file show as visible escapes: a NUL cannot cut the
  // message, an escape sequence cannot reach the terminal.
  explicit ReadError(const std::string& message)
      : std::runtime_error(text::visible_text::visibleText(message)) {}
};

struct Opened {
  Session session;
  std::vector<std::string> unknown;  // entries left out, as "settings.NAME" or "NAME"
  std::vector<std::string> missing;  // entries set to their defaults, likewise
};

// The file's text as JSON, indented, ending with a line break.
std::string toJson(const Session& session);
// Throws ReadError.
Opened fromJson(std::string_view content);

// Reads at most kMaxFileBytes + 1 bytes of the file. Throws ReadError, also
// when the file cannot be read or is too long.
Opened read(const std::string& path);
// Writes the file atomically (see atomic_file): a failure leaves an old file
// as it was and throws text::atomic_file::WriteError.
void write(const std::string& path, const Session& session);

// A number typed with `separator` in point form ("1,5" → "1.5" under a comma
// separator); a text that is not a number with that separator unchanged.
std::string toPointForm(std::string_view text, std::string_view separator);
// The reverse: a number in point form with `separator`; other texts
// unchanged.
std::string toLocaleForm(std::string_view text, std::string_view separator);
// Every edit box text and cell of a session, converted so.
Session toPointForm(Session session, std::string_view separator);
Session toLocaleForm(Session session, std::string_view separator);

// Why a session's plugin must not be loaded, naming its file: the file
// cannot be read, or it is no longer the file the session was saved with
// (its SHA-256 differs). None when it is that file.
std::optional<std::string> pluginFileProblem(const GaugePlugin& plugin);
// The file's SHA-256 as a session keeps it; none when it cannot be read.
std::optional<std::string> pluginSha256(const std::string& path);

// "a, b and c": names for a message.
std::string nameList(const std::vector<std::string>& names);
// What an opened session's unknown and missing entries mean to the user,
// naming them; empty when there are none.
std::string entriesNote(const Opened& opened);

}  // namespace formats::session
