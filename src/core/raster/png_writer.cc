#include "core/raster/png_writer.h"

#include <png.h>

#include <stdexcept>
#include <string>

namespace raster::canvas {

std::vector<std::uint8_t> encodePng(int width, int height, const std::vector<std::uint8_t>& rgb) {
  if (width < 1 || height < 1 || std::int64_t{width} * std::int64_t{height} > kMaxPngPixels)
    throw std::invalid_argument("image size " + std::to_string(width) + "x" +
                                std::to_string(height) + " is out of range");
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  if (rgb.size() != rowBytes * static_cast<std::size_t>(height))
    throw std::invalid_argument("pixel data does not match the image size");

  // libpng's simplified writer: adaptive filters and deflate, errors as a
  // return value rather than a long jump through our frames. The plots are
  // mostly one background colour, which deflate shrinks to a few percent.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // The largest a PNG of this image can be, stored uncompressed.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::vector<std::uint8_t> png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(),
                                 static_cast<png_int_32>(rowBytes), nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error("cannot encode PNG: " + message);
  }
  png.resize(size);
  return png;
}

}  // namespace raster::canvas
