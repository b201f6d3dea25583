// The JUnit document: its counts, and texts from outside (settings,
// messages) that a CI server's XML parser must read back as they were,
// or as visible escapes where XML cannot hold them at all.
#include "core/formats/junit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef GAUGELAB_QT_XML
#include <QString>
#include <QXmlStreamReader>
#endif

namespace {

struct TextCase {
  std::string text;
  std::string readBack;  // what an XML reader gives for it
};

// Texts a study's settings and messages may hold.
const TextCase kTexts[] = {
    {"max_abs_error_pct is 2.5, not <= 2", "max_abs_error_pct is 2.5, not <= 2"},
    {"a & b \"quoted\" 'single' <tag/> ]]>", "a & b \"quoted\" 'single' <tag/> ]]>"},
    {"two\nlines\tand a tab\r", "two\nlines\tand a tab\r"},
    {"Temperatur 25 \xC2\xB0"
     "C, \xE2\x82\xAC",
     "Temperatur 25 \xC2\xB0"
     "C, \xE2\x82\xAC"},
    // Control characters XML 1.0 cannot hold even as references.
    {std::string("nul\0esc\x1B[31m", 12), "nul\\x00esc\\x1B[31m"},
    // Bytes that are not UTF-8: a lone continuation byte, a Latin-1 degree
    // sign, an overlong slash, a cut sequence, a surrogate.
    {"\x80 25\xB0 \xC0\xAF \xE2\x82 \xED\xA0\x80",
     "\xEF\xBF\xBD 25\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD "
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
};

std::vector<formats::junit::Case> casesOf(const std::string& text) {
  return {
      {"built-in gauge", "passes " + text, formats::junit::Result::Passed, "", ""},
      {"coulomb-counter 1.0.0", "fails " + text, formats::junit::Result::Failed, text, text + "\n"},
      {text, "errs", formats::junit::Result::Error, text, ""},
      {"built-in gauge", "skipped", formats::junit::Result::Skipped, "not run", ""}};
}

TEST(Junit, EscapedTextHoldsNoMarkupAndOnlyCharactersXmlAllows) {
  for (const TextCase& c : kTexts) {
    for (const bool attribute : {false, true}) {
      const std::string e = formats::junit::escaped(c.text, attribute);
      SCOPED_TRACE(e);
      EXPECT_EQ(e.find_first_of("<>\"'"), std::string::npos);
      for (std::size_t at = e.find('&'); at != std::string::npos; at = e.find('&', at + 1))
        EXPECT_NE(e.find(';', at), std::string::npos);
      for (const char ch : e) {
        const auto byte = static_cast<unsigned char>(ch);
        EXPECT_TRUE(byte >= 0x20 || ((ch == '\t' || ch == '\n') && !attribute)) << int(byte);
        EXPECT_NE(byte, 0x7F);
      }
    }
  }
}

TEST(Junit, TheCountsAreTheCases) {
  const std::string xml = formats::junit::document("gaugelab study 0123456789abcdef", casesOf("x"));
  EXPECT_EQ(xml.substr(0, 39), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  EXPECT_NE(xml.find("<testsuite name=\"gaugelab study 0123456789abcdef\" tests=\"4\" "
                     "failures=\"1\" errors=\"1\" skipped=\"1\">"),
            std::string::npos)
      << xml;
  const std::string empty = formats::junit::document("s", {});
  EXPECT_NE(empty.find("tests=\"0\" failures=\"0\" errors=\"0\" skipped=\"0\""), std::string::npos);
}

#ifdef GAUGELAB_QT_XML
// Reads the document back as a CI server does: every case's group, name,
// result, message and details.
struct ReadCase {
  std::string classname, name, result, message, details;
};

std::vector<ReadCase> readBack(const std::string& xml, std::string& error) {
  std::vector<ReadCase> cases;
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  while (!reader.atEnd()) {
    reader.readNext();
    if (!reader.isStartElement()) continue;
    const QString element = reader.name().toString();
    const QXmlStreamAttributes a = reader.attributes();
    if (element == "testcase") {
      cases.push_back({a.value("classname").toString().toStdString(),
                       a.value("name").toString().toStdString(), "passed", "", ""});
    } else if (element == "failure" || element == "error" || element == "skipped") {
      cases.back().result = element.toStdString();
      cases.back().message = a.value("message").toString().toStdString();
      cases.back().details = reader.readElementText().toStdString();
    }
  }
  if (reader.hasError()) error = reader.errorString().toStdString();
  return cases;
}

TEST(Junit, AnXmlReaderReadsEveryTextBack) {
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(formats::junit::escaped(c.text));
    std::string error;
    const std::vector<ReadCase> cases =
        readBack(formats::junit::document("suite " + c.text, casesOf(c.text)), error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(cases.size(), 4u);
    EXPECT_EQ(cases[0].result, "passed");
    EXPECT_EQ(cases[0].name, "passes " + c.readBack);
    EXPECT_EQ(cases[1].classname, "coulomb-counter 1.0.0");
    EXPECT_EQ(cases[1].result, "failure");
    EXPECT_EQ(cases[1].message, c.readBack);
    EXPECT_EQ(cases[1].details, c.readBack + "\n");
    EXPECT_EQ(cases[2].classname, c.readBack);
    EXPECT_EQ(cases[2].result, "error");
    EXPECT_EQ(cases[2].message, c.readBack);
    EXPECT_EQ(cases[3].result, "skipped");
    EXPECT_EQ(cases[3].message, "not run");
  }
}
#endif

}  // namespace
