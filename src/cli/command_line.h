// One command's options, read with CLI11. Each command names its options
// (a value, a repeatable value, a flag); CLI11 splits the words: --NAME=VALUE
// and --NAME VALUE alike, flags, and every other word, which comes back in
// order for the command to read (NAME=TEXT settings, files). What a value
// means stays the command's: it checks the texts itself, so that a script
// sees the same error text whichever way it wrote the option.
//
// Failures are UsageError, with the texts scripts already know: "--NAME is
// given twice", "unknown option 'ARG' for COMMAND" (also a flag given a
// value, --dark=1), and "--NAME needs VALUE" for a value option that ends
// the line or is followed by another long option. An empty value (--trace=)
// is an empty text, for the command to refuse in its own words, never the
// next word taken instead.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace cli {

class CommandLine {
 public:
  // `command` names the command in error texts ("run", "study merge").
  explicit CommandLine(std::string command);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // --NAME=VALUE given at most once; `valueName` says what the value is
  // ("FILE.csv", "N") in the error for a missing one.
  void value(const std::string& name, std::string valueName, std::optional<std::string>& into);
  // --NAME=VALUE as often as wanted: every value, in order.
  void values(const std::string& name, std::string valueName, std::vector<std::string>& into);
  // --NAME with no value; once only unless `repeatable`.
  void flag(const std::string& name, bool& into, bool repeatable = false);

  // Reads args[from] on: the options into their places; returns the other
  // words, in order (a word starting with '-' is refused as an unknown
  // option).
  std::vector<std::string> read(const std::vector<std::string>& args, std::size_t from);

 private:
  struct Value {
    std::string name;
    std::string valueName;
    CLI::Option* option;
    std::optional<std::string>* once;  // a value given at most once, or
    std::vector<std::string>* all;     // every value given
  };
  struct Flag {
    std::string name;
    CLI::Option* option;
    bool* into;
    bool repeatable;
  };
  const Value* findValue(const std::string& name) const;
  const Flag* findFlag(const std::string& name) const;

  std::string command_;
  std::unique_ptr<CLI::App> app_;
  std::deque<Value> values_;
  std::deque<Flag> flags_;
};

// A file named by --NAME=FILE: refused when given empty ("malformed option
// '--NAME=' (no file)"); throws UsageError.
void checkFileOption(std::string_view name, const std::optional<std::string>& path);

}  // namespace cli
