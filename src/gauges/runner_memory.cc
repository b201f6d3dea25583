// The runner's allocation functions: the C library's own, with a note on
// the shared page where one is refused beyond the memory limit. Defined in
// the runner's executable, they take the place of the C library's for the
// whole process, the plugin's calls included.
#include "gauges/runner_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <limits>

// The C library's allocator under its own names (glibc).
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace gauges::runner {

namespace {

std::uint64_t gLimit = 0;
volatile std::uint64_t* gFlag = nullptr;

// The allocator's padding around a request that comes to the system: glibc
// grows its heap by the request and 128 KiB, or maps the request and a page.
constexpr std::uint64_t kAllocatorMargin = std::uint64_t{1} << 20;

// The process's mapped address space in bytes, from /proc/self/statm
// (its first field, in pages); none where it cannot be read. Allocates
// nothing: it runs inside a failed allocation.
bool addressSpace(std::uint64_t& bytes) {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  std::uint64_t pages = 0;
  ssize_t i = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
    pages = pages * 10 + static_cast<std::uint64_t>(text[i] - '0');
  if (i == 0) return false;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return false;
  bytes = pages * static_cast<std::uint64_t>(pageSize);
  return true;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Whether a refused request, made with `mapped` bytes already mapped, goes
// beyond the limit. A request comes to the system with the allocator's
// padding, hence the margin: a refusal that leaves more room than that
// under the limit is not the limit's doing.
bool beyondLimit(std::uint64_t mapped, std::uint64_t requestBytes, std::uint64_t limitBytes) {
  return saturatingAdd(saturatingAdd(mapped, requestBytes), kAllocatorMargin) > limitBytes;
}

void noteRefused(std::uint64_t requestBytes) {
  if (gLimit == 0 || gFlag == nullptr) return;
  const int savedErrno = errno;  // the caller reads ENOMEM
  std::uint64_t mapped = 0;
  if (addressSpace(mapped) && beyondLimit(mapped, requestBytes, gLimit)) *gFlag = 1;
  errno = savedErrno;
}

}  // namespace

void watchMemoryLimit(std::uint64_t limitBytes, volatile std::uint64_t* flag) {
  gLimit = limitBytes;
  gFlag = flag;
}

}  // namespace gauges::runner

extern "C" {

void* malloc(std::size_t size) noexcept {
  void* block = __libc_malloc(size);
  if (block == nullptr) gauges::runner::noteRefused(size);
  return block;
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  void* block = __libc_calloc(count, size);
  if (block == nullptr && count != 0 && size != 0) {
    // A product that overflows is a request beyond any limit.
    const std::uint64_t request = size > std::numeric_limits<std::size_t>::max() / count
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : static_cast<std::uint64_t>(count) * size;
    gauges::runner::noteRefused(request);
  }
  return block;
}

void* realloc(void* block, std::size_t size) noexcept {
  void* moved = __libc_realloc(block, size);
  // realloc(block, 0) frees the block and may give no pointer.
  if (moved == nullptr && size != 0) gauges::runner::noteRefused(size);
  return moved;
}

}  // extern "C"
