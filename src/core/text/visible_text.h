// Text from outside (a file's bytes, a typed box) shown in a message: every
// control character becomes a visible escape (\0, \t, \r, \n, \x1B, ...), so
// that a NUL cannot end a message early and a stray carriage return or
// escape sequence cannot hide or rewrite what the message says.
#pragma once

#include <string>
#include <string_view>

namespace text::visible_text {

std::string visibleText(std::string_view text);

}  // namespace text::visible_text
