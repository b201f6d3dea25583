// Starting a program as a child process for the tests of the command-line
// tool: its arguments, where its standard output and error go, the folder it
// runs in; then waiting for it and reading back what it wrote.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Where a started program's standard streams go and where it runs; an empty
// path or -1 leaves the stream (or the folder) the test's own. A descriptor
// wins over a path.
struct Redirects {
  std::filesystem::path outPath;
  std::filesystem::path errPath;
  int outFd = -1;          // duplicated onto standard output (a pipe's end)
  int closeFd = -1;        // closed in the child (the pipe's other end)
  std::string errOpen;     // opened read-write as standard error (a terminal)
  std::filesystem::path workDir;
  bool ownGroup = false;  // a process group of its own, led by the program
};

// Starts argv[0] (looked up on PATH when it has no slash) with the given
// arguments; returns its process id, or -1 when it cannot be started.
inline pid_t startProgram(std::vector<std::string> argv, const Redirects& r) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (r.outFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, r.outFd, 1);
  else if (!r.outPath.empty())
    posix_spawn_file_actions_addopen(&actions, 1, r.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  if (r.closeFd >= 0) posix_spawn_file_actions_addclose(&actions, r.closeFd);
  if (!r.errOpen.empty())
    posix_spawn_file_actions_addopen(&actions, 2, r.errOpen.c_str(), O_RDWR | O_NOCTTY, 0);
  else if (!r.errPath.empty())
    posix_spawn_file_actions_addopen(&actions, 2, r.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  if (!r.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, r.workDir.c_str());
  std::vector<char*> cargs;
  cargs.reserve(argv.size() + 1);
  for (std::string& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (r.ownGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, cargs[0], &actions, &attributes, cargs.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// How a child process ended.
struct Exit {
  int status = -1;  // its exit status; -1 if it was not started or a signal ended it
  int signal = 0;   // the signal that ended it, or 0
  // The shell's figure: the exit status, or 128 plus the signal.
  int shellStatus() const { return signal != 0 ? 128 + signal : status; }
};

inline Exit waitForExit(pid_t pid) {
  Exit exit;
  if (pid < 0) return exit;
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus))
    exit.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus))
    exit.signal = WTERMSIG(wstatus);
  return exit;
}

// A program run to its end, with its standard output and error kept in
// files and read back.
struct Outcome {
  bool started = false;
  int status = -1;  // as in Exit
  int signal = 0;
  std::string out;  // empty when standard output went elsewhere
  std::string err;

  std::vector<std::string> lines() const { return linesOf(out); }
};

// Runs argv with standard output into `outPath` and standard error into
// `errPath`, in `workDir` if given, and waits for it. When `readOut` is
// false, the output file is not read back (a device such as /dev/full).
inline Outcome runProgram(const std::vector<std::string>& argv, const std::filesystem::path& outPath,
                          const std::filesystem::path& errPath,
                          const std::filesystem::path& workDir = {}, bool readOut = true) {
  Outcome o;
  const pid_t pid = startProgram(argv, {outPath, errPath, -1, -1, {}, workDir, false});
  if (pid < 0) return o;
  o.started = true;
  const Exit e = waitForExit(pid);
  o.status = e.status;
  o.signal = e.signal;
  if (readOut) o.out = readFile(outPath);
  o.err = readFile(errPath);
  return o;
}

}  // namespace testing_support
