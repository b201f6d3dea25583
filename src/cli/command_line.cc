#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <utility>

#include "cli/args.h"

namespace cli {

CommandLine::CommandLine(std::string command)
    : command_(std::move(command)), app_(std::make_unique<CLI::App>(command_)) {
  // The help is the tool's own text, shown before any option is read; a
  // word CLI11 does not know comes back to the command.
  app_->set_help_flag();
  app_->allow_extras();
}

CommandLine::~CommandLine() = default;

void CommandLine::value(const std::string& name, std::string valueName,
                        std::optional<std::string>& into) {
  CLI::Option* option =
      app_->add_option(name)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  values_.push_back({name, std::move(valueName), option, &into, nullptr});
}

void CommandLine::values(const std::string& name, std::string valueName,
                         std::vector<std::string>& into) {
  CLI::Option* option =
      app_->add_option(name)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  values_.push_back({name, std::move(valueName), option, nullptr, &into});
}

void CommandLine::flag(const std::string& name, bool& into, bool repeatable) {
  CLI::Option* option = app_->add_flag(name)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  flags_.push_back({name, option, &into, repeatable});
}

const CommandLine::Value* CommandLine::findValue(const std::string& name) const {
  const auto it =
      std::find_if(values_.begin(), values_.end(), [&](const Value& v) { return v.name == name; });
  return it == values_.end() ? nullptr : &*it;
}

const CommandLine::Flag* CommandLine::findFlag(const std::string& name) const {
  const auto it =
      std::find_if(flags_.begin(), flags_.end(), [&](const Flag& f) { return f.name == name; });
  return it == flags_.end() ? nullptr : &*it;
}

std::vector<std::string> CommandLine::read(const std::vector<std::string>& args, std::size_t from) {
  // CLI11 takes the words last first. Two forms are settled here, before
  // it sees them: --NAME= is --NAME with an empty value (CLI11 would take
  // the next word as the value), and a flag with a value is no option of
  // ours.
  std::vector<std::string> words;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      const std::string name = arg.substr(0, eq);
      if (findFlag(name)) throw UsageError("unknown option '" + arg + "' for " + command_);
      if (eq + 1 == arg.size() && findValue(name)) {
        words.push_back(name);
        words.emplace_back();
        continue;
      }
    }
    words.push_back(arg);
  }
  // A value option needs its value: at the end of the line there is none,
  // and a long option after it is one left out (--trace --summary would
  // otherwise write a file named --summary). --trace=--summary still can.
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Value* v = findValue(words[i]);
    if (!v) continue;
    if (i + 1 == words.size() || words[i + 1].rfind("--", 0) == 0)
      throw UsageError(v->name + " needs " + v->valueName);
    ++i;  // the value
  }
  std::reverse(words.begin(), words.end());
  try {
    app_->parse(words);
  } catch (const CLI::ParseError& e) {
    throw UsageError(std::string(e.what()) + " (" + command_ + ")");
  }

  for (const Value& v : values_) {
    const std::vector<std::string>& given = v.option->results();
    if (v.once) {
      if (given.size() > 1) throw UsageError(v.name + " is given twice");
      if (!given.empty()) *v.once = given.front();
    } else {
      v.all->insert(v.all->end(), given.begin(), given.end());
    }
  }
  for (const Flag& f : flags_) {
    const std::size_t count = f.option->count();
    if (count > 1 && !f.repeatable) throw UsageError(f.name + " is given twice");
    if (count > 0) *f.into = true;
  }
  std::vector<std::string> rest = app_->remaining();
  for (const std::string& word : rest)
    if (!word.empty() && word.front() == '-')
      throw UsageError("unknown option '" + word + "' for " + command_);
  return rest;
}

void checkFileOption(std::string_view name, const std::optional<std::string>& path) {
  if (path && path->empty())
    throw UsageError("malformed option '" + std::string(name) + "=' (no file)");
}

}  // namespace cli
