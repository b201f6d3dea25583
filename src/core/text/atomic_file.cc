#include "core/text/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace text::atomic_file {

namespace {

namespace fs = std::filesystem;

std::string reason(int error) {
  return std::strerror(error);
}

// The file a write to `path` should replace: the target of a symbolic link
// (however many links deep, and also when it does not exist yet, so that
// the link stays and its target is made), otherwise the path itself.
std::string resolveTarget(const std::string& path) {
  fs::path at(path);
  std::error_code ec;
  // As many links as the system follows before it gives up (ELOOP).
  for (int links = 0; links < 40 && fs::is_symlink(fs::symlink_status(at, ec)); ++links) {
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) return path;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return at.string();
}

// A name next to the target that no other writer, in this process or
// another, is likely to be using: the process and a random number (the
// creation with O_EXCL settles the rare clash by another attempt).
std::string temporaryName(const std::string& target, unsigned attempt) {
  const fs::path t(target);
  std::string name = ".";
  name += t.filename().string();
  name += ".tmp-";
  name += std::to_string(getpid());
  name += '-';
  name += std::to_string(std::random_device{}());
  name += '-';
  name += std::to_string(attempt);
  return (t.parent_path() / name).string();
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  // The path as the system opens it, links followed (also the magic links
  // of /dev/stdout and /proc/self/fd, which name no place a file can be
  // created in): a device, a pipe or a terminal is written where it is.
  struct stat existing {};
  const bool exists = ::stat(path_.c_str(), &existing) == 0;
  // A loop of links, a folder that cannot be searched: the reason stands.
  if (!exists && errno != ENOENT) fail("cannot write", errno);
  if (exists && S_ISDIR(existing.st_mode)) fail("cannot write", EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) {
    inPlace_ = true;
    target_ = path_;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) fail("cannot write", errno);
    openStream();
    return;
  }
  target_ = resolveTarget(path_);
  for (unsigned attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
    temporary_ = temporaryName(target_, attempt);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int error = errno;
    temporary_.clear();
    fail("cannot write", error);
  }
  if (exists) static_cast<void>(::fchmod(fd_, existing.st_mode & 07777));
  openStream();
}

// The stream writes through writeBytes, which keeps the reason of the first
// failed write: stdio keeps only that some write failed, and by the time the
// stream is flushed errno may tell another story (a full disk reported as
// an input/output error).
void AtomicFile::openStream() {
  cookie_io_functions_t io{};
  io.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
    return static_cast<AtomicFile*>(cookie)->writeBytes(data, size);
  };
  io.close = [](void* cookie) -> int { return static_cast<AtomicFile*>(cookie)->closeFd(); };
  stream_ = ::fopencookie(this, "wb", io);
  if (!stream_) {
    const int error = errno;
    static_cast<void>(closeFd());
    fail("cannot write", error);
  }
}

ssize_t AtomicFile::writeBytes(const char* data, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd_, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (!firstError_) firstError_ = n < 0 ? errno : ENOSPC;
      errno = firstError_;
      return written > 0 ? static_cast<ssize_t>(written) : -1;
    }
    written += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(written);
}

int AtomicFile::closeFd() {
  if (fd_ < 0) return 0;
  const int result = ::close(fd_);
  fd_ = -1;
  return result;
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
  // The first failed write names the reason; a failed flush, sync or close
  // after it names its own.
  int error = 0;
  if (std::fflush(stream_) != 0) error = firstError_ ? firstError_ : errno;
  if (!error && !inPlace_ && ::fsync(fd_) != 0) error = errno;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (std::fclose(stream) != 0 && !error) error = errno;
  if (!error && firstError_) error = firstError_;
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
  discard();
  throw WriteError(what + " '" + path_ + "': " + reason(error));
}

void AtomicFile::discard() noexcept {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  static_cast<void>(closeFd());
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
  if (aExists && bExists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (aExists != bExists) return false;
  // Neither exists yet: the places a write would make them, links followed.
  std::error_code ec;
  const fs::path ca = fs::weakly_canonical(fs::absolute(resolveTarget(a), ec), ec);
  const fs::path cb = fs::weakly_canonical(fs::absolute(resolveTarget(b), ec), ec);
  return ca == cb;
}

}  // namespace text::atomic_file
