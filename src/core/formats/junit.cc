/*
 * Builds a JUnit XML report as one string. document() tallies the results first, because the
 * opening tags carry the totals, then writes one testcase element per case in the order given.
 * Names, messages and details pass through escaped(), which steps through the text by
 * utf8Length(), so that stray bytes or markup characters in them cannot break the XML.
 */
#include "core/formats/junit.h"

#include <cstdint>
#include <cstdio>

namespace formats::junit {

namespace {

// The length of the well-formed UTF-8 sequence at the front of `text`, or 0.
std::size_t utf8Length(std::string_view text) {
  // The text must not be empty, since byte 0 is read at once. Plain char may be signed, and the
  // range tests below need values from 0 to 255.
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t least = 0;  // the smallest code point of that length: no overlong forms
  std::uint32_t code = 0;
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed; checking here keeps the loop
  // inside the view.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and then 0x20AC,
    // which is above the least value 0x800 for three bytes.
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Surrogates and U+FFFE/U+FFFF are no characters of XML.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
      code == 0xFFFF)
    return 0;
  return length;
}

std::string count(std::size_t n) {
  return std::to_string(n);
}

std::string attribute(std::string_view text) {
  return escaped(text, true);
}

}  // namespace

std::string escaped(std::string_view text, bool inAttribute) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const char c = text.front();
    const std::size_t length = utf8Length(text);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
      // Only one byte is dropped, so good text right after a bad byte survives: E2 82 followed by
      // A gives two replacement characters and then A.
      text.remove_prefix(1);
      continue;
    }
    // Sequences of several bytes are copied whole; the tests below then see ASCII only.
    if (length > 1) {
      out.append(text.substr(0, length));
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '\'') {
      out += "&apos;";
    } else if (c == '\t' || c == '\n') {
      // A reader turns a raw tab or line end in an attribute into a space.
      if (inAttribute)
        out += c == '\t' ? "&#9;" : "&#10;";
      else
        out += c;
    } else if (c == '\r') {
      // A reader folds a raw CR into a line end; a reference keeps it.
      out += "&#13;";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      // XML 1.0 allows most of these control characters not even as references, so they become
      // visible text: byte 1B is written as \x1B, four characters plus the terminator.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string document(std::string_view suiteName, const std::vector<Case>& cases) {
  std::size_t failures = 0, errors = 0, skipped = 0;
  for (const Case& c : cases) {
    // Each comparison adds 0 or 1. Passed cases get no tally of their own and show only in the
    // total.
    failures += c.result == Result::Failed;
    errors += c.result == Result::Error;
    skipped += c.result == Result::Skipped;
  }
  // Shared by both opening tags; the skipped count is added to the inner one alone.
  const std::string counts = " tests=\"" + count(cases.size()) + "\" failures=\"" +
                             count(failures) + "\" errors=\"" + count(errors) + "\"";
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites name=\"" + attribute(suiteName) + "\"" + counts + ">\n";
  xml += "  <testsuite name=\"" + attribute(suiteName) + "\"" + counts + " skipped=\"" +
         count(skipped) + "\">\n";
  for (const Case& c : cases) {
    xml += "    <testcase classname=\"" + attribute(c.classname) + "\" name=\"" +
           attribute(c.name) + "\"";
    if (c.result == Result::Passed) {
      xml += "/>\n";
      continue;
    }
    xml += ">\n      ";
    // Passed cases have already left the loop body, so whatever is neither Failed nor Error is
    // written as skipped.
    const std::string_view element = c.result == Result::Failed  ? "failure"
                                     : c.result == Result::Error ? "error"
                                                                 : "skipped";
    xml.append("<").append(element).append(" message=\"").append(attribute(c.message));
    // Without details the element closes itself. Otherwise they become its text, where line ends
    // stay raw, while those in the message are written as references.
    if (c.details.empty())
      xml.append("\"/>\n");
    else
      xml.append("\">").append(escaped(c.details)).append("</").append(element).append(">\n");
    xml += "    </testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

}  // namespace formats::junit
