// A file's SHA-256, to say which file a report was made from and to know
// whether a gauge plugin is still the file a session was saved with.
#pragma once

#include <optional>
#include <string>

namespace text::file_digest {

// The SHA-256 of a file's bytes in lower-case hex (64 digits, as sha256sum
// prints it), or none when it cannot be read.
std::optional<std::string> fileSha256(const std::string& path);

}  // namespace text::file_digest
