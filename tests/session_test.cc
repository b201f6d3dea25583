// Session files: a session comes back as it was saved, numbers move between
// a comma and a point locale, every kind of bad file is refused with a
// message that says what is wrong, and entries of a newer version are named,
// not dropped.
#include "core/formats/session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/text/atomic_file.h"
#include "core/text/numtext.h"

namespace {

namespace fs = std::filesystem;
using model::settings::Key;

// A session in which every entry differs from its default.
formats::session::Session edited() {
  // The loop runs over the settings table, so a setting added there is covered without a change
  // here.
  formats::session::Session s = formats::session::defaults();
  for (const model::settings::Setting& setting : model::settings::kSettings) {
    // A check box holds the text "0" or "1", so its default is flipped. Other texts get a "1"
    // appended, which changes even an empty default: "0.06973" becomes "0.069731" and "10" becomes
    // "101".
    if (setting.kind == model::settings::Kind::CheckBox)
      s[setting.key] = std::string(setting.defaultText == "1" ? "0" : "1");
    else
      s[setting.key] = std::string(setting.defaultText) + "1";
  }
  // Row 3 becomes "3", "6.5" and "not a number". The last cell has to survive the round trip too,
  // since a session stores cells as text and does not require numbers.
  for (std::size_t r = 0; r < s.points.size(); ++r)
    s.points[r] = {std::to_string(r), std::to_string(2 * r) + ".5", "not a number"};
  // These entries lie outside kSettings, so the loop above does not reach them and a new one has
  // to be set here by hand. The stimulus must be a word that the reader accepts; an unknown one
  // such as "tape" is refused.
  s[formats::session::Other::stimulus] = "protocol";
  s[formats::session::Other::stimulusPath] = "/tests/1.5 cycles.txt";
  s[formats::session::Other::chargePositive] = "1";
  s[formats::session::Other::repeat] = "1";
  s[formats::session::Other::capacityAh] = "2.5";
  s[formats::session::Other::chargeEfficiencyPct] = "97.5";
  s[formats::session::Other::dischargePositive] = "1";
  s[formats::session::Other::profileColumns] = "time_s=1,current_A=Strom";
  return s;
}

// Reads in binary mode so that two contents can be compared byte for byte. A file that cannot be
// opened gives an empty string, not an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Session, DefaultsAreTheSettingsTableAndTheDialogsPoints) {
  const formats::session::Session s = formats::session::defaults();
  // The expected texts are written out instead of being looked up in the settings table, so a
  // changed default fails here.
  EXPECT_EQ(s[Key::inpk], "0.06973");
  EXPECT_TRUE(s.checked(Key::M_ADC));
  EXPECT_FALSE(s.checked(Key::inpsSchmitt));
  EXPECT_EQ(s.points[0], (formats::session::PointRow{"45", "25", "80"}));
  EXPECT_EQ(s.points[19], (formats::session::PointRow{"0", "0", "100"}));
}

TEST(Session, JsonRoundTripKeepsEveryEntry) {
  // The edited session is used because the reader fills a missing entry with its default. An entry
  // lost on the way would then differ from the edited one, while in a default session it would
  // compare equal.
  const formats::session::Session s = edited();
  const formats::session::Opened opened = formats::session::fromJson(formats::session::toJson(s));
  EXPECT_EQ(opened.session, s);
  // Two empty lists show that writer and reader agree on the names: nothing was written that the
  // reader does not know, and nothing it expects was left out.
  EXPECT_TRUE(opened.unknown.empty());
  EXPECT_TRUE(opened.missing.empty());
}

// A session with two gauge plugins beside every edited entry.
formats::session::Session withPlugins() {
  formats::session::Session s = edited();
  // The two rows cover different shapes: a path with a space and parameters with quotes, which
  // JSON has to escape, then a relative path with empty parameters. Both hashes are 64 lowercase
  // hex digits (16 + 48 in the second), as the reader refuses other lengths and capitals.
  s.gauges = {{"/fw/counter v2.so", std::string(64, 'a'), "k=1.5 trim=\"x\""},
              {"relative/builtin.so", "0123456789abcdef" + std::string(48, 'f'), ""}};
  return s;
}

TEST(Session, GaugePluginsComeBackInTheirOrderWithTheirParameters) {
  const formats::session::Opened opened =
      formats::session::fromJson(formats::session::toJson(withPlugins()));
  EXPECT_EQ(opened.session, withPlugins());
  EXPECT_TRUE(opened.unknown.empty());
  EXPECT_TRUE(opened.missing.empty());
}

// A session without plugins is written as before plugins existed, so that
// an older program opens it whole; one with plugins says it needs more.
TEST(Session, MinorVersionAndGaugesOnlyWhereThereArePlugins) {
  // The text is parsed as plain JSON and not with fromJson, so the checks see the keys as stored
  // and not what the reader makes of them.
  const nlohmann::json without = nlohmann::json::parse(formats::session::toJson(edited()));
  EXPECT_EQ(without.at("minor"), formats::session::kMinorVersionWithoutGauges);
  EXPECT_FALSE(without.contains("gauges"));
  const nlohmann::json with = nlohmann::json::parse(formats::session::toJson(withPlugins()));
  EXPECT_EQ(with.at("minor"), formats::session::kMinorVersion);
  // Were the two constants equal, the minor version checks in this test could not tell a file with
  // plugins from one without.
  EXPECT_GT(formats::session::kMinorVersion, formats::session::kMinorVersionWithoutGauges);
  ASSERT_EQ(with.at("gauges").size(), 2u);
  EXPECT_EQ(with.at("gauges")[0].at("path"), "/fw/counter v2.so");
  EXPECT_EQ(with.at("gauges")[0].at("sha256"), std::string(64, 'a'));
  // Empty parameters are written as an empty text; the key is not left out.
  EXPECT_EQ(with.at("gauges")[1].at("params"), "");
}

TEST(Session, FileCarriesFormatVersionTextsAndBooleans) {
  const nlohmann::json file = nlohmann::json::parse(formats::session::toJson(edited()));
  EXPECT_EQ(file.at("format"), "gaugelab-session");
  EXPECT_EQ(file.at("version"), formats::session::kVersion);
  // The default "0.06973" with the "1" that edited() appends. It is stored as text, so the digits
  // stay exactly as typed.
  EXPECT_EQ(file.at("settings").at("inpk"), "0.069731");
  // The session holds check boxes as "0" and "1", but the file holds them as JSON booleans. M_ADC
  // is checked by default, so edited() clears it, and inpsSchmitt goes the other way.
  EXPECT_EQ(file.at("settings").at("M_ADC"), false);
  EXPECT_EQ(file.at("settings").at("inpsSchmitt"), true);
  EXPECT_EQ(file.at("points").size(), 20u);
  // Row 3, second column, is 2 · 3 followed by ".5".
  EXPECT_EQ(file.at("points")[3][1], "6.5");
  EXPECT_EQ(file.at("other").at("stimulus"), "protocol");
  EXPECT_EQ(file.at("other").at("repeat"), true);
  // The key in the file is spelled capacity_Ah, unlike the enumerator capacityAh. Renaming the
  // enumerator must not change the key, or saved files would lose the entry.
  EXPECT_EQ(file.at("other").at("capacity_Ah"), "2.5");
}

// Gives each test a fresh directory of its own, so file names such as old.json cannot collide
// between tests or between parallel runs.
class SessionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "session-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and pattern
    // holds the real name only after the call. On failure the fatal assertion leaves SetUp and the
    // test body does not run.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SessionFileTest, WrittenFileReadsBackTheSameSession) {
  const fs::path path = dir_ / "work.json";
  formats::session::write(path.string(), edited());
  EXPECT_EQ(formats::session::read(path.string()).session, edited());
}

TEST_F(SessionFileTest, FailedWriteLeavesTheOldFileAndSaysWhy) {
  // A folder cannot be replaced by a file, and a path under a regular file
  // cannot be created: both fail, whoever runs the test.
  const fs::path old = dir_ / "old.json";
  // The old file holds the defaults while the failing writes below carry the edited session, so
  // even a partial overwrite would show in the final comparison.
  formats::session::write(old.string(), formats::session::defaults());
  const std::string before = readFile(old);
  const fs::path folder = dir_ / "folder.json";
  fs::create_directory(folder);
  EXPECT_THROW(formats::session::write(folder.string(), edited()), text::atomic_file::WriteError);
  try {
    // The parent of this path is the regular file old.json, so no file can be created there. The
    // message has to name the file that was asked for.
    formats::session::write((old / "inside.json").string(), edited());
    ADD_FAILURE() << "a path under a file was written";
  } catch (const text::atomic_file::WriteError& e) {
    EXPECT_NE(std::string(e.what()).find("inside.json"), std::string::npos) << e.what();
  }
  EXPECT_EQ(readFile(old), before);
  // The refused write must not have removed the folder to make room for the file.
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(SessionFileTest, UnreadableAndOversizedFilesAreRefusedWithTheirName) {
  const fs::path missing = dir_ / "missing.json";
  try {
    formats::session::read(missing.string());
    ADD_FAILURE();
  } catch (const formats::session::ReadError& e) {
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // text after it is left open.
    EXPECT_EQ(std::string(e.what()).rfind(missing.string() + ": cannot be read", 0), 0u)
        << e.what();
  }
  const fs::path large = dir_ / "large.json";
  // One byte above the limit is the smallest size that must be refused. The temporary stream
  // closes at the end of the statement, so the file is complete before it is read. Spaces alone
  // are not JSON either, so the message checked below also shows that the size is tested before
  // the content is parsed.
  std::ofstream(large) << std::string(formats::session::kMaxFileBytes + 1, ' ');
  try {
    formats::session::read(large.string());
    ADD_FAILURE();
  } catch (const formats::session::ReadError& e) {
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
  }
}

// A valid session's text with one part replaced: the bad files below differ
// from a good one in one thing only.
std::string withReplaced(const std::string& key, const nlohmann::json& value) {
  nlohmann::json file =
      nlohmann::json::parse(formats::session::toJson(formats::session::defaults()));
  // Assigning through the brackets adds the key where it is absent. withGauges relies on this,
  // because a session without plugins is written without "gauges".
  file[key] = value;
  return file.dump();
}

std::string withSetting(const std::string& name, const nlohmann::json& value) {
  nlohmann::json file =
      nlohmann::json::parse(formats::session::toJson(formats::session::defaults()));
  file["settings"][name] = value;
  return file.dump();
}

std::string withoutKey(const std::string& key) {
  nlohmann::json file =
      nlohmann::json::parse(formats::session::toJson(formats::session::defaults()));
  file.erase(key);
  return file.dump();
}

// Every row is valid, so only the count can be wrong. With 20 rows the result is a good session,
// which the cases below use as a base before spoiling one entry.
std::string gridRows(std::size_t count) {
  return withReplaced("points", nlohmann::json(std::vector<std::vector<std::string>>(
                                    count, std::vector<std::string>{"0", "0", "100"})));
}

std::string withGauges(const nlohmann::json& gauges) {
  return withReplaced("gauges", gauges);
}

// Builds a row that is valid apart from what the caller passes in, so a case can spoil the path or
// the hash alone.
nlohmann::json plugin(const std::string& path, const std::string& sha256) {
  return {{"path", path}, {"sha256", sha256}, {"params", ""}};
}

struct BadFile {
  const char* name;
  std::string content;
  const char* message;  // the start of the message
};

// Has to stand above kBadFiles: objects at namespace scope are initialised in their order within
// the file, and the truncated cases cut pieces out of this text.
const std::string kGood = formats::session::toJson(formats::session::defaults());

// Cut-off files get a message of their own, apart from text that is not JSON. TruncatedInAText
// ends after "0.0", inside an open quote. The version 18446744073709551615 is the largest unsigned
// 64-bit number, which a signed read would turn negative. A single plugin is wrapped in
// json::array because a braced list holding one JSON value may be taken as a copy of that value,
// giving an object instead of a list.
const BadFile kBadFiles[] = {
    {"Empty", "", "is empty, not a session"},
    {"NotJson", "inpk=0.06973\n", "is not JSON: parse error at line 1, column 1"},
    {"NotJsonAfterAValue", "{\"format\": \"gaugelab-session\"} trailing",
     "is not JSON: parse error"},
    {"Truncated", kGood.substr(0, kGood.size() / 2), "is cut off: the session ends before"},
    {"TruncatedInAText", kGood.substr(0, kGood.find("0.06973") + 3), "is cut off"},
    {"ForeignObject", R"({"name": "report", "settings": {}})",
     "is JSON but not a gaugelab session"},
    {"ForeignList", "[1, 2, 3]", "is JSON but not a gaugelab session"},
    {"NumberBeyondADouble", R"({"format": "gaugelab-session", "version": 1e999})",
     "is not JSON that can be read"},
    {"WrongFormat", withReplaced("format", "gaugelab-report"),
     "is JSON but not a gaugelab session"},
    {"NewerMajorVersion", withReplaced("version", 2),
     "is a session of version 2, written by a newer gaugelab; this one reads version 1"},
    {"VersionBeyondRange", withReplaced("version", 18446744073709551615ULL),
     "is a session of version 18446744073709551615, written by a newer gaugelab"},
    {"VersionAsText", withReplaced("version", "1"), "version is a text; it must be a whole number"},
    {"NoVersion", withoutKey("version"), "has no \"version\""},
    {"NoSettings", withoutKey("settings"), "has no \"settings\""},
    {"NoPoints", withoutKey("points"), "has no \"points\""},
    {"NumberForAText", withSetting("inpk", 0.06973),
     "settings.inpk is a number; it must be a text (in quotes)"},
    {"TextForACheckBox", withSetting("M_ADC", "1"),
     "settings.M_ADC is a text; it must be true or false"},
    {"SettingsAsList", withReplaced("settings", nlohmann::json::array()),
     "settings is a list; it must be an object"},
    {"NineteenRows", gridRows(19), "points holds 19 rows; it must hold 20"},
    {"TwentyOneRows", gridRows(21), "points holds 21 rows; it must hold 20"},
    {"RowOfTwo",
     [] {
       nlohmann::json file = nlohmann::json::parse(gridRows(20));
       // Index 4 is the fifth row: messages count rows from 1.
       file["points"][4] = {"1", "2"};
       return file.dump();
     }(),
     "points row 5 holds 2 entries; it must hold three"},
    {"UnknownStimulus",
     [] {
       nlohmann::json file = nlohmann::json::parse(gridRows(20));
       // The word is of the right type, so this case reaches the check of the value, past the
       // check for a text.
       file["other"]["stimulus"] = "tape";
       return file.dump();
     }(),
     "other.stimulus is \"tape\"; it must be"},
    {"TextForTheRepeatFlag",
     [] {
       nlohmann::json file = nlohmann::json::parse(gridRows(20));
       file["other"]["repeat"] = "yes";
       return file.dump();
     }(),
     "other.repeat is a text; it must be true or false"},
    {"NumberInACell",
     [] {
       nlohmann::json file = nlohmann::json::parse(gridRows(20));
       // A JSON number where the text "0" stood. Indexes 0 and 1 appear in the message as row 1
       // and column 2.
       file["points"][0][1] = 25;
       return file.dump();
     }(),
     "points row 1, column 2 is a number; it must be a text"},
    {"GaugesAsObject", withGauges(nlohmann::json::object()),
     "gauges is an object; it must be a list of plugins"},
    {"GaugeAsText", withGauges({"/fw/counter.so"}), "gauges row 1 is a text; it must be an object"},
    {"GaugeWithoutPath", withGauges({{{"sha256", std::string(64, '0')}}}),
     "gauges row 1 has no \"path\""},
    {"GaugeWithoutSha256",
     withGauges({plugin("/a.so", std::string(64, '0')), {{"path", "/fw/counter.so"}}}),
     "gauges row 2 has no \"sha256\""},
    {"GaugeWithEmptyPath", withGauges(nlohmann::json::array({plugin("", std::string(64, '0'))})),
     "gauges row 1.path is empty"},
    {"GaugeShortSha256", withGauges(nlohmann::json::array({plugin("/a.so", std::string(63, '0'))})),
     "gauges row 1.sha256 is \"000"},
    {"GaugeUppercaseSha256",
     withGauges(nlohmann::json::array({plugin("/a.so", std::string(64, 'A'))})),
     "gauges row 1.sha256 is \"AAA"},
    {"GaugeParamsAsNumber",
     withGauges({{{"path", "/a.so"}, {"sha256", std::string(64, '0')}, {"params", 3}}}),
     "gauges row 1.params is a number; it must be a text"},
    {"TooManyGauges",
     withGauges(std::vector<nlohmann::json>(formats::session::kMaxGauges + 1,
                                            plugin("/a.so", std::string(64, '0')))),
     "gauges holds 65 plugins; at most 64"},
};

class SessionBadFile : public testing::TestWithParam<BadFile> {};

TEST_P(SessionBadFile, IsRefusedWithWhatIsWrong) {
  const BadFile& bad = GetParam();
  try {
    formats::session::fromJson(bad.content);
    // Reached only if fromJson returns. An exception of another type is not caught below, and the
    // test framework reports it as a failure, so a leaked JSON library error does not pass.
    ADD_FAILURE() << "opened";
  } catch (const formats::session::ReadError& e) {
    // Only the start is compared, so a case may list a short message and leave out details such as
    // the parser's own wording.
    EXPECT_EQ(std::string(e.what()).rfind(bad.message, 0), 0u) << e.what();
  }
}

// The case name becomes part of the test name, so it may hold only letters and digits and must be
// unique in the table.
INSTANTIATE_TEST_SUITE_P(Session, SessionBadFile, testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Session, NewerMinorVersionOpensAndNamesWhatItLeavesOut) {
  nlohmann::json file = nlohmann::json::parse(formats::session::toJson(edited()));
  // Only the minor version is raised. A higher major version is refused, as NewerMajorVersion
  // shows, while a higher minor one must still open.
  file["minor"] = formats::session::kMinorVersion + 1;
  // One unknown entry of each stored type, a boolean and a text, and below them an unknown key at
  // the top level, which is reported without a section prefix.
  file["settings"]["chkFutureBox"] = true;
  file["settings"]["inpFutureBox"] = "3";
  file["studies"] = nlohmann::json::array();
  const formats::session::Opened opened = formats::session::fromJson(file.dump());
  // The unknown entries must not disturb the known ones.
  EXPECT_EQ(opened.session, edited());
  EXPECT_EQ(opened.unknown, (std::vector<std::string>{"settings.chkFutureBox",
                                                      "settings.inpFutureBox", "studies"}));
  const std::string note = formats::session::entriesNote(opened);
  EXPECT_NE(note.find("settings.chkFutureBox, settings.inpFutureBox and studies"),
            std::string::npos)
      << note;
}

TEST(Session, MissingSettingsTakeTheirDefaultsAndAreNamed) {
  nlohmann::json file = nlohmann::json::parse(formats::session::toJson(edited()));
  file["settings"].erase("adcBits");
  file["settings"].erase("M_ADC");
  const formats::session::Opened opened = formats::session::fromJson(file.dump());
  formats::session::Session expected = edited();
  // edited() holds "101" and "0" for these two, so the expected session needs the defaults put
  // back. That also proves the values come from the defaults and not from the file.
  expected[Key::adcBits] = "10";
  expected[Key::M_ADC] = "1";
  EXPECT_EQ(opened.session, expected);
  // M_ADC comes first although adcBits was erased first: the order of the list does not depend on
  // how the file lost its entries.
  EXPECT_EQ(opened.missing, (std::vector<std::string>{"settings.M_ADC", "settings.adcBits"}));
  EXPECT_TRUE(opened.unknown.empty());
  EXPECT_NE(formats::session::entriesNote(opened).find("set to the defaults: settings.M_ADC and "
                                                       "settings.adcBits"),
            std::string::npos);
}

// A session written before the load profile's import choices existed opens
// with the header's columns and the sign taken from the file.
TEST(Session, SessionsWithoutTheImportChoicesOpenWithTheirDefaults) {
  nlohmann::json file = nlohmann::json::parse(formats::session::toJson(edited()));
  file["other"].erase("dischargePositive");
  file["other"].erase("profileColumns");
  const formats::session::Opened opened = formats::session::fromJson(file.dump());
  formats::session::Session expected = edited();
  // edited() sets both entries to something else, so these values can only come from the defaults.
  expected[formats::session::Other::dischargePositive] = "0";
  expected[formats::session::Other::profileColumns] = "";
  EXPECT_EQ(opened.session, expected);
  // The names carry the section they belong to, "other." here and "settings." for the table's
  // entries.
  EXPECT_EQ(opened.missing,
            (std::vector<std::string>{"other.dischargePositive", "other.profileColumns"}));
}

// Texts as typed under a separator, and how a session stores them.
struct FormCase {
  const char* name;
  const char* typed;
  const char* separator;
  const char* stored;
};

// Each case is checked in both directions, so a new one must be reversible: the stored text shown
// under the separator has to give the typed text again. The multi-byte literal is split in two
// because a hex escape takes in every hex digit that follows, and the 5 would become part of it.
const FormCase kForms[] = {
    {"CommaDecimal", "0,401157", ",", "0.401157"},
    {"CommaExponent", "-1,5E-3", ",", "-1.5E-3"},
    {"CommaWithSpaces", " 12,25 ", ",", " 12.25 "},
    {"CommaLoneFraction", ",5", ",", ".5"},
    {"CommaInteger", "100", ",", "100"},
    {"CommaWord", "abc", ",", "abc"},
    {"CommaEmpty", "", ",", ""},
    {"CommaTwoSeparators", "1,2,3", ",", "1,2,3"},  // not a number: kept as typed
    {"PointDecimal", "0.401157", ".", "0.401157"},
    {"PointExponent", "-1.5E-3", ".", "-1.5E-3"},
    {"PointCommaIsText", "1,5", ".", "1,5"},  // not a number under a point: kept as typed
    {"MultiByteSeparator",
     "2\xd9\xab"
     "5",
     "\xd9\xab", "2.5"},  // a separator of more than one byte
};

class SessionNumberForm : public testing::TestWithParam<FormCase> {};

TEST_P(SessionNumberForm, NumbersAreStoredInPointFormAndShownInTheLocales) {
  const FormCase& c = GetParam();
  // The surrounding spaces, a missing leading zero and the exponent must survive, so the
  // conversion swaps the separator and does not reformat the number.
  EXPECT_EQ(formats::session::toPointForm(c.typed, c.separator), c.stored);
  EXPECT_EQ(formats::session::toLocaleForm(c.stored, c.separator), c.typed);
}

INSTANTIATE_TEST_SUITE_P(Session, SessionNumberForm, testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// A session saved under a comma opens under a point with the same numbers,
// and the other way round; texts that are not numbers stay as typed.
TEST(Session, SavedUnderOneSeparatorOpensUnderTheOther) {
  // The windows under a comma locale show every number with a comma.
  formats::session::Session comma =
      formats::session::toLocaleForm(formats::session::defaults(), ",");
  // The default "0.05" has been converted, so the session now looks as the windows would show it.
  // The entries below are typed in the same form.
  EXPECT_EQ(comma[Key::inpSelDisSpread], "0,05");
  comma[Key::inpk] = "0,06973";
  comma[Key::inpsOfs] = "0,401157";
  // Not a number under either separator, so it must pass both conversions unchanged.
  comma[Key::inpsDays] = "oops";
  comma.points[0] = {"45,5", "25", "80,25"};
  comma[formats::session::Other::capacityAh] = "2,5";
  comma[formats::session::Other::stimulusPath] = "/logs/run 2,5.csv";  // a path is no number
  // The conversion to point form comes before writing, because toJson is given no separator and
  // could not tell which one the texts use.
  const std::string saved = formats::session::toJson(formats::session::toPointForm(comma, ","));
  const formats::session::Session point =
      formats::session::toLocaleForm(formats::session::fromJson(saved).session, ".");
  EXPECT_EQ(point[Key::inpk], "0.06973");
  EXPECT_EQ(point[Key::inpsOfs], "0.401157");
  EXPECT_EQ(point[Key::inpsDays], "oops");
  EXPECT_EQ(point.points[0], (formats::session::PointRow{"45.5", "25", "80.25"}));
  EXPECT_EQ(point[formats::session::Other::capacityAh], "2.5");
  // The path contains "2,5" but must stay as it is, or the session would point to another file.
  EXPECT_EQ(point[formats::session::Other::stimulusPath], "/logs/run 2,5.csv");
  // Each text reads as the same number under its own separator.
  EXPECT_EQ(text::numtext::textToNumber(point[Key::inpk], "."),
            text::numtext::textToNumber(comma[Key::inpk], ","));

  const std::string savedAgain =
      formats::session::toJson(formats::session::toPointForm(point, "."));
  // The whole file text is compared, so going through the other locale must leave no trace:
  // neither an entry nor the order of the keys may change.
  EXPECT_EQ(savedAgain, saved);
  EXPECT_EQ(formats::session::toLocaleForm(formats::session::fromJson(savedAgain).session, ","),
            comma);
}

TEST(Session, TextsThatAreNotUtf8AreSavedWithAReplacementCharacter) {
  formats::session::Session s = formats::session::defaults();
  // The byte 0xff cannot occur in UTF-8. The JSON library by default throws on such text when
  // writing, so without a replacement one bad entry would prevent the whole session from being
  // saved.
  s[Key::inpk] = "0.1\xff";
  const formats::session::Opened opened = formats::session::fromJson(formats::session::toJson(s));
  // The three bytes are the UTF-8 form of U+FFFD. The readable part of the text, "0.1", is kept.
  EXPECT_EQ(opened.session[Key::inpk], "0.1\xef\xbf\xbd");
}

TEST(Session, NameListReadsAsASentence) {
  EXPECT_EQ(formats::session::nameList({}), "");
  EXPECT_EQ(formats::session::nameList({"a"}), "a");
  // Two names are joined by "and" alone; commas appear from three names on, with none before the
  // "and".
  EXPECT_EQ(formats::session::nameList({"a", "b"}), "a and b");
  EXPECT_EQ(formats::session::nameList({"a", "b", "c"}), "a, b and c");
}

}  // namespace
