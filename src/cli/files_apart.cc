/*
 * Compares the files a command names by asking the file system, so different spellings or links of
 * one file still collide. checkFilesApart stops at the first conflict, taking each output against
 * the inputs, then the later outputs, then standard output.
 */
#include "cli/files_apart.h"

#include <sys/stat.h>
#include <unistd.h>

#include "cli/args.h"
#include "core/text/atomic_file.h"
#include "core/text/visible_text.h"

namespace cli {

namespace {

bool isNullDevice(const std::string& path) {
  struct stat file {
  }, null{};
  // st_rdev is the device a node stands for, so another node for the null device counts too;
  // st_dev would only tell where the node is kept. A path that cannot be examined is not the null
  // device.
  return ::stat(path.c_str(), &file) == 0 && S_ISCHR(file.st_mode) &&
         ::stat("/dev/null", &null) == 0 && file.st_rdev == null.st_rdev;
}

bool sameFile(const std::string& a, const std::string& b) {
  return !isNullDevice(a) && text::atomic_file::sameFile(a, b);
}

}  // namespace

bool isStandardOutput(const std::string& path) {
  struct stat file {
  }, out{};
  // Asking the descriptor finds the target of a redirection: after "> out.csv", the path out.csv
  // matches. A path that does not exist yet cannot be where output already goes.
  if (::stat(path.c_str(), &file) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return false;
  return file.st_dev == out.st_dev && file.st_ino == out.st_ino && !isNullDevice(path);
}

void checkFilesApart(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                     bool standardOutputTaken) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const NamedFile& out = outputs[i];
    for (const NamedFile& in : inputs)
      if (sameFile(out.path, in.path))
        throw UsageError(out.option + " and " + in.option + " name the same file '" +
                         text::visible_text::visibleText(out.path) +
                         "': an output may not replace an input");
    // Starting after i compares each pair once and never an output with itself.
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (sameFile(out.path, outputs[j].path))
        throw UsageError(out.option + " and " + outputs[j].option + " name the same file '" +
                         text::visible_text::visibleText(outputs[j].path) + "'");
    if (standardOutputTaken && isStandardOutput(out.path))
      throw UsageError(out.option + " names standard output, which the command already writes to");
  }
}

}  // namespace cli
