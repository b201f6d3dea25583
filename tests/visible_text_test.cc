#include "core/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
  for (const Case& c : cases) EXPECT_EQ(visibleText(c.text), c.shown);
}

}  // namespace
