// The round-trip test's pictures, through libpng:
//   png_check draw FILE WIDTH HEIGHT SEED   writes an opaque RGBA picture
//   png_check same ORIGINAL SHOT            exit 0 when the top left corner of
//                                           the screen shot SHOT is ORIGINAL
//                                           without its alpha channel
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/libpng_read.h"

namespace {

using Image = test_support::LibpngPicture;

Image read_png(const char* path, uint32_t format) {
  std::optional<Image> image = test_support::libpng_read_file(path, format);
  if (!image || image->pixels.empty()) {
    std::fprintf(stderr, "png_check: cannot read %s\n", path);
    std::exit(2);
  }
  return std::move(*image);
}

// Colours that change along and across the lines; opaque, so that the
// sealing tool keeps them as they are.
int draw(const char* path, uint32_t width, uint32_t height, uint32_t seed) {
  std::vector<uint8_t> rgba(size_t{4} * width * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(size_t{y} * width + x) * 4];
      p[0] = uint8_t(x * 3 + y + seed);
      p[1] = uint8_t(y * 255 / height ^ seed);
      p[2] = uint8_t((x / 16 + y / 16 + seed) % 2 ? 200 : 40);
      p[3] = 255;
    }
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  png.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&png, path, 0, rgba.data(), 0, nullptr) ? 0 : 2;
}

int same(const char* original_path, const char* shot_path) {
  const Image original = read_png(original_path, PNG_FORMAT_RGBA);
  const Image shot = read_png(shot_path, PNG_FORMAT_RGB);
  if (shot.width < original.width || shot.height < original.height) {
    std::fprintf(stderr, "png_check: %s is smaller than %s\n", shot_path, original_path);
    return 1;
  }
  for (uint32_t y = 0; y < original.height; ++y) {
    for (uint32_t x = 0; x < original.width; ++x) {
      const uint8_t* want = &original.pixels[(size_t{y} * original.width + x) * 4];
      const uint8_t* got = &shot.pixels[(size_t{y} * shot.width + x) * 3];
      if (want[0] != got[0] || want[1] != got[1] || want[2] != got[2]) {
        std::fprintf(stderr, "png_check: %s differs from %s at (%u, %u)\n", shot_path,
                     original_path, x, y);
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "draw" && argc == 6) {
    return draw(argv[2], uint32_t(std::stoul(argv[3])), uint32_t(std::stoul(argv[4])),
                uint32_t(std::stoul(argv[5])));
  }
  if (command == "same" && argc == 4) return same(argv[2], argv[3]);
  std::fputs("usage: png_check draw FILE WIDTH HEIGHT SEED | same ORIGINAL SHOT\n", stderr);
  return 2;
}
