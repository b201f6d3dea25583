/*
 * Writes a file so that its target holds either the old content or the complete new one. The
 * constructor opens a temporary file beside the target, write() buffers bytes into it without
 * reporting errors, and finish() flushes, syncs and closes it, raising any failure. commit() runs
 * finish() and then renames the temporary over the target. Without a commit, the destructor
 * deletes the temporary. Targets that exist but are not regular files, such as devices or pipes,
 * are written directly.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace atomic_file {

namespace {

namespace fs = std::filesystem;

std::string reason(int error) {
  return std::strerror(error);
}

// The file a write to `path` should replace: the target of a symbolic link
// (however many links deep), otherwise the path itself.
std::string resolveTarget(const std::string& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  // Renaming onto the link itself would replace the link, so its target is used; weakly_canonical
  // also accepts a target that does not exist yet.
  const fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved.string();
}

// A name next to the target that no other writer, in this process or
// another, is using.
std::string temporaryName(const std::string& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const fs::path t(target);
  std::string name = ".";
  name += t.filename().string();
  name += ".tmp-";
  name += std::to_string(getpid());
  name += '-';
  name += std::to_string(counter++);
  name += '-';
  name += std::to_string(attempt);
  // Staying in the target's directory keeps both names on one filesystem, which rename() requires.
  // For data/out with process id 512, the first name is data/.out.tmp-512-0-0.
  return (t.parent_path() / name).string();
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), target_(resolveTarget(path_)) {
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) fail("cannot write", EISDIR);
    inPlace_ = true;
    stream_ = std::fopen(target_.c_str(), "wb");
    if (!stream_) fail("cannot write", errno);
    return;
  }
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary_ = temporaryName(target_, attempt);
    fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name collision is worth another attempt; other errors would recur.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    // No file was created under this name, so discard() must not unlink it.
    temporary_.clear();
    fail("cannot write", error);
  }
  // The umask has already narrowed 0666, so an existing target's permission bits are copied
  // explicitly; failure is tolerated.
  if (exists) static_cast<void>(::fchmod(fd, existing.st_mode & 07777));
  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    const int error = errno;
    ::close(fd);
    fail("cannot write", error);
  }
}

AtomicFile::~AtomicFile() {
  if (!committed_) discard();
}

void AtomicFile::write(std::string_view bytes) {
  if (stream_ && !bytes.empty())
    static_cast<void>(std::fwrite(bytes.data(), 1, bytes.size(), stream_));
}

void AtomicFile::finish() {
  if (finished_) return;
  if (!stream_) fail("cannot write", EBADF);
  // ferror keeps a failure of any earlier write; errno may since have
  // changed, so a failed flush or close names its own reason first.
  const bool earlierFailure = std::ferror(stream_) != 0;
  int error = 0;
  if (std::fflush(stream_) != 0) error = errno;
  if (!error && !inPlace_ && ::fsync(::fileno(stream_)) != 0) error = errno;
  std::FILE* stream = stream_;
  // fclose() releases the stream even when it fails, so the member is cleared first to keep
  // discard() from closing it twice.
  stream_ = nullptr;
  if (std::fclose(stream) != 0 && !error) error = errno;
  if (!error && earlierFailure) error = EIO;
  if (error) fail("cannot write", error);
  finished_ = true;
}

void AtomicFile::commit() {
  finish();
  if (!inPlace_ && std::rename(temporary_.c_str(), target_.c_str()) != 0)
    fail("cannot write", errno);
  committed_ = true;
}

void AtomicFile::fail(const std::string& what, int error) {
  // A throwing constructor never reaches the destructor, so cleanup happens here.
  discard();
  throw WriteError(what + " '" + path_ + "': " + reason(error));
}

void AtomicFile::discard() noexcept {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

void writeFile(const std::string& path, std::string_view bytes) {
  AtomicFile file(path);
  file.write(bytes);
  file.commit();
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  const bool aExists = ::stat(a.c_str(), &sa) == 0;
  const bool bExists = ::stat(b.c_str(), &sb) == 0;
  // Device and inode also match hard links, which path comparison would miss.
  if (aExists && bExists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (aExists != bExists) return false;
  std::error_code ec;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return ca == cb;
}

}  // namespace atomic_file
