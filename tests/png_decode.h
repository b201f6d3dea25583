// Reads a PNG back into colour values with libpng's simplified reader, so
// that tests compare what a file shows, pixel by pixel, whatever filters and
// compression its writer chose.
#pragma once

#include <png.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/raster/canvas.h"

namespace pngtest {

struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<raster::canvas::Colour> pixels;  // row by row, 0x00BBGGRR
};

inline DecodedPng decodePng(const void* data, std::size_t size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size))
    throw std::runtime_error(std::string("bad PNG: ") + image.message);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    throw std::runtime_error(std::string("bad PNG: ") + image.message);
  }
  DecodedPng decoded{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  decoded.pixels.reserve(rgb.size() / 3);
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    decoded.pixels.push_back(rgb[i] | static_cast<raster::canvas::Colour>(rgb[i + 1]) << 8 |
                             static_cast<raster::canvas::Colour>(rgb[i + 2]) << 16);
  return decoded;
}

}  // namespace pngtest
