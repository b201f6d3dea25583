// PNG encoding of 8-bit RGB pixels through libpng, for the pictures the
// tool and the windows save. Only encoding lives here: writing the bytes to
// a file goes through atomic_file, so a failed save leaves an old file whole.
#pragma once

#include <cstdint>
#include <vector>

namespace raster::canvas {

// The largest picture encoded, in pixels (8192 × 8192): the buffer libpng
// writes into is sized for the uncompressed image, three bytes a pixel.
inline constexpr std::int64_t kMaxPngPixels = std::int64_t{8192} * 8192;

// A PNG image of 8-bit RGB pixels (three bytes per pixel, row by row),
// compressed by libpng. Throws std::invalid_argument for a size below 1 × 1
// or above kMaxPngPixels, or pixel data of another size, and
// std::runtime_error when encoding fails.
std::vector<std::uint8_t> encodePng(int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace raster::canvas
