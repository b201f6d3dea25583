// The files a command reads and writes, checked against each other before
// any work: an output that is also an input would destroy what the command
// reads (a trace over its own profile), and two outputs in one file would
// leave only the last. Files are the same when they are one file (device
// and inode, whatever the spelling or link) or, where one does not exist
// yet, when their paths name one place. The null device keeps nothing, so
// nothing is lost there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// A file named on the command line: the option that names it ("--trace",
// "the study file") and its path.
struct NamedFile {
  std::string option;
  std::string path;
};

// Throws UsageError naming both options and the file when an output is the
// same file as an input or as another output; with `standardOutputTaken`,
// also when an output is the file standard output writes to (the command's
// own lines go there).
void checkFilesApart(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                     bool standardOutputTaken);

// Whether `path` is the file standard output writes to (/dev/stdout, or the
// file it was redirected to); never the null device.
bool isStandardOutput(const std::string& path);

}  // namespace cli
