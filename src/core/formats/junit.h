// Test results as JUnit XML, the form CI servers (Jenkins, GitLab, GitHub
// actions' reporters) read and show as they show unit tests: one
// <testsuite> of <testcase>s, each passed, failed (<failure>), in error
// (<error>) or not run (<skipped>).
//
// Every text is escaped for XML. Bytes XML 1.0 cannot hold at all (control
// characters other than tab and line ends, even as references) become
// visible escapes ("\x1B"), and bytes that are not UTF-8 become U+FFFD, so
// that a message or setting text from outside cannot make the document
// unreadable to the server that parses it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace formats::junit {

enum class Result { Passed, Failed, Error, Skipped };

struct Case {
  std::string classname;  // the group the server shows the case under
  std::string name;
  Result result = Result::Passed;
  std::string message;  // one line: why it failed, erred or was skipped
  std::string details;  // the body of <failure> or <error>, may span lines
};

// The document: an XML declaration, <testsuites> holding one <testsuite
// name=suiteName> with the counts of tests, failures, errors and skipped,
// then the cases in order.
std::string document(std::string_view suiteName, const std::vector<Case>& cases);

// A text as XML character data, or as an attribute's value, where tabs and
// line ends are written as references so that they survive.
std::string escaped(std::string_view text, bool inAttribute = false);

}  // namespace formats::junit
