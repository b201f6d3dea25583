/*
 * Feeds the file to GLib's SHA-256 in 64 KiB pieces, so memory use does not grow with the file;
 * the smart pointers release the file and the checksum on every return.
 */
#include "core/text/file_digest.h"

#include <glib.h>

#include <cstdio>
#include <memory>

namespace text::file_digest {

std::optional<std::string> fileSha256(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) return std::nullopt;
  const std::unique_ptr<GChecksum, void (*)(GChecksum*)> sum(g_checksum_new(G_CHECKSUM_SHA256),
                                                             &g_checksum_free);
  unsigned char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    g_checksum_update(sum.get(), buffer, static_cast<gssize>(n));
  // fread also returns 0 on an error; unchecked, a partial read would pass for a digest.
  if (std::ferror(file.get())) return std::nullopt;
  return std::string(g_checksum_get_string(sum.get()));
}

}  // namespace text::file_digest
