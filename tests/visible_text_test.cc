/*
 * Checks that control characters come out as readable escapes, first in the conversion function
 * itself and then in the error messages of the profile, protocol, session and study readers. The
 * second test wraps each reader and its bad input in a callable, runs it, and catches the
 * exception. The message must contain the escaped form and no raw control byte.
 */
#include "core/text/visible_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "core/formats/profile.h"
#include "core/formats/protocol.h"
#include "core/formats/session.h"
#include "core/formats/study.h"

namespace {

// Texts holding a NUL are built with an explicit length, as a plain literal would end at the NUL.
// NUL, tab, CR and LF get short escapes, while ESC and DEL become \x and two hexadecimal digits.
TEST(VisibleText, ShowsEveryControlCharacter) {
  const struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"0.5", "0.5"},
      {std::string("'5\0x'", 5), "'5\\0x'"},
      {"a\tb\r\n", "a\\tb\\r\\n"},
      {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},
      {"\xEF\xBB\xBF"
       "45",
       "\xEF\xBB\xBF"
       "45"},  // UTF-8 stays as it is
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(text::visible_text::visibleText(c.text), c.shown);
}

// Every reader of outside files quotes what it refuses visibly: a NUL in a
// cell, a word or a text cannot cut the message, an escape sequence cannot
// reach the terminal, a file whose lines end in CR alone cannot garble it.
TEST(VisibleText, ReadersShowTheBytesTheyRefuse) {
  // what() is read as a C string, so a raw NUL in a message would cut it short and the search for
  // the expected part would fail. A reader that throws nothing yields "accepted", which fails that
  // search too.
  const auto message = [](const std::function<void()>& read) -> std::string {
    try {
      read();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "accepted";
  };
  // The returned callable owns a copy of the text, so it can run after this call has ended.
  const auto profileOf = [](std::string text) {
    return [text] {
      std::istringstream in(text);
      formats::profile::check(in, {});
    };
  };
  const auto protocolOf = [](std::string text) {
    return [text] { formats::protocol::parse(text, {}); };
  };
  const auto sessionOf = [](std::string text) {
    return [text] { formats::session::fromJson(text); };
  };
  const auto studyOf = [](std::string text) {
    return [text] {
      // Only inpsOfs is a known setting. A header such as "inpsOfs\r0.4\r" has no LF to end it, so
      // it is refused as one unknown name.
      formats::study::readStudy(text, "s.csv",
                                [](std::string_view name) { return name == "inpsOfs"; });
    };
  };
  const struct Case {
    const char* what;
    std::function<void()> read;
    std::string shown;  // in the message
  } cases[] = {
      {"profile: NUL in a cell", profileOf(std::string("time_s,current_CA\n0,1\n1,5\0x\n", 28)),
       "'5\\0x' is not a number"},
      {"profile: ESC in a column name", profileOf("time_s,\x1B[2Jvolt\n0,1\n"),
       "(not read: '\\x1B[2Jvolt')"},
      {"profile: CR-only lines", profileOf("time_s,current_CA\r0,1\r1,1\r"),
       "(not read: 'current_CA\\r0'"},
      {"protocol: NUL in a word", protocolOf(std::string("rest for 1 h at 5 \0K", 20)),
       "at '\\0K'"},
      {"protocol: ESC in a word", protocolOf("dis\x1B[31mcharge at 1 C for 1 h"),
       "at 'dis\\x1B[31mcharge'"},
      {"session: ESC in the stimulus", sessionOf([] {
         std::string text = formats::session::toJson(formats::session::defaults());
         const std::string stimulus = "\"stimulus\": \"\"";
         return text.replace(text.find(stimulus), stimulus.size(), "\"stimulus\": \"\\u001B[2Jx\"");
       }()),
       "\\x1B[2Jx"},
      {"study: NUL in a setting name", studyOf(std::string("inpsOfs,a\0b\n1,2\n", 17)),
       "unknown setting 'a\\0b'"},
      {"study: CR-only lines", studyOf("inpsOfs\r0.4\r"), "unknown setting 'inpsOfs\\r0.4'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = message(c.read);
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
    // characters without the cast. A line break in a message fails here as well.
    for (const char ch : text) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << text;
  }
}

}  // namespace
