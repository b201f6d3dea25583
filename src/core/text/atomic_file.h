// Output files that are either entirely new or entirely as they were.
//
// A result written straight into its file destroys the old content the
// moment it is opened, and a run that then fails, is interrupted or meets a
// full disk leaves an empty or half-written file behind that looks like a
// result. AtomicFile writes into a temporary file in the target's folder
// (so that the final step is a rename within one file system), flushes it
// to the disk, and only then renames it over the target. Until commit() the
// target is untouched; an error at any step removes the temporary file,
// leaves the target as it was, and raises WriteError naming the file and
// the system's reason.
//
// A target that exists and is not a regular file (a terminal, a pipe,
// /dev/null) cannot be replaced by a rename without replacing the device
// itself, and has no old content to keep: such a target is written
// directly; a folder is refused ("Is a directory"). A symbolic link is followed, so that the file
// it names is replaced and the link stays. A replaced file keeps its permissions; a new one gets
// those the process's umask gives.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace text::atomic_file {

class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AtomicFile {
 public:
  // Creates the temporary file next to `path`; throws WriteError if the
  // folder cannot be written.
  explicit AtomicFile(std::string path);
  // Without commit(), removes the temporary file: the target stays as it was.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The stream to write to, until finish(). Errors on it are kept by the
  // stream and reported by finish().
  std::FILE* stream() { return stream_; }
  void write(std::string_view bytes);

  // Flushes and closes the temporary file, making sure every byte reached
  // the disk; throws WriteError (and removes it) if any write failed. Lets a
  // caller with several outputs finish them all before it replaces any.
  void finish();
  // finish(), then replaces the target with the temporary file.
  void commit();

  const std::string& path() const { return path_; }

 private:
  [[noreturn]] void fail(const std::string& what, int error);
  void discard() noexcept;
  void openStream();
  ssize_t writeBytes(const char* data, std::size_t size);
  int closeFd();

  std::string path_;       // as given, for messages
  std::string target_;     // the file that is replaced (a link followed)
  std::string temporary_;  // empty when writing in place
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  int firstError_ = 0;  // errno of the first failed write, 0 for none
  bool inPlace_ = false;
  bool finished_ = false;
  bool committed_ = false;
};

// The whole content at once.
void writeFile(const std::string& path, std::string_view bytes);

// Whether two paths name the same file: the same file when both exist, the
// same place in the file system when either does not.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace text::atomic_file
