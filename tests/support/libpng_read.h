#pragma once
// libpng's decode of a PNG file, the reference picture of the tests, the
// fuzzing harnesses and the benchmarks.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace test_support {

struct LibpngPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // row after row, no padding
};

// Through libpng's simplified reader, in the PNG_FORMAT_* `format`
// (PNG_FORMAT_RGB, PNG_FORMAT_BGR, ...); nullopt when libpng refuses the file.
std::optional<LibpngPicture> libpng_read_file(const std::filesystem::path& path, uint32_t format);
std::optional<LibpngPicture> libpng_read(std::span<const uint8_t> file, uint32_t format);

// How libpng_as_shown reads a file.
struct ShownDecode {
  bool check_crc = true;              // false: damaged CRCs are used quietly, as the viewers do
  bool check_adler32 = true;          // false: the zlib stream's checksum goes unchecked
  bool pass_over_edat = false;        // EDAT chunks are kept aside instead of refused
  bool read_end = false;              // the chunks after the image data are read too
  size_t max_block_bytes = SIZE_MAX;  // a larger allocation is an error
};

// libpng's decode with the transforms that turn any PNG into what the
// viewers show of it, as 8-bit RGBA: palettes and grey below 8 bits
// expanded, 16-bit samples cut to their high byte, grey copied into red,
// green and blue, interlacing undone, opaque alpha added where the file has
// none. nullopt when libpng refuses the file, with its message in `error`.
std::optional<LibpngPicture> libpng_as_shown(std::span<const uint8_t> file,
                                             const ShownDecode& how = {},
                                             std::string* error = nullptr);

}  // namespace test_support
