// Fuzzes the session reader: no input may crash, hang or hit undefined
// behaviour; what it accepts writes back to a file that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/formats/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  try {
    const formats::session::Opened opened = formats::session::fromJson(content);
    const formats::session::Opened again =
        formats::session::fromJson(formats::session::toJson(opened.session));
    if (!again.unknown.empty() || !again.missing.empty()) std::abort();
    // Texts that are not UTF-8 are written with a replacement character, so
    // the second reading is compared with a third.
    if (formats::session::fromJson(formats::session::toJson(again.session)).session !=
        again.session)
      std::abort();
  } catch (const formats::session::ReadError& e) {
    if (std::string_view(e.what()).empty()) std::abort();
  }
  return 0;
}
