#pragma once
// Test images: PNG files written by libpng, re-chunked, sealed as EDAT with
// OpenSSL, decoded by libpng; and a PC that shows one through a viewer.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/png_chunks.h"

namespace pc {
class Pc;
}

namespace png_fixtures {

using Bytes = std::vector<uint8_t>;

struct Image {
  int width = 0;
  int height = 0;
  Bytes rgba;  // 4 bytes per pixel, row after row
};

// A picture with smooth parts and noise, so every filter has work.
Image pattern_image(int width, int height, uint32_t seed);
Image solid_image(int width, int height, uint8_t value);

constexpr int kAdaptive = -1;
// libpng's encoding; `filter` is 0..4 to force one filter type for every line.
Bytes encode_png(const Image& image, int filter = kAdaptive);
// libpng's decode with the viewers' transforms: palettes and grey below 8
// bits expanded, 16-bit samples cut to their high byte, grey copied into red,
// green and blue, interlacing undone; alpha (or 255 where the file has none)
// in the fourth byte. `check_crc` false ignores CRCs, as the viewers do.
Image decode_png(const Bytes& file, bool check_crc = true);

// A PNG kind: IHDR's colour type, bit depth and interlace method.
struct Kind {
  int colour_type = 6;
  int bit_depth = 8;
  bool interlaced = false;
  int palette_entries = 0;  // for colour type 3; 0 means 2^depth (at most 256)
};
std::string describe(const Kind& kind);
// libpng's encoding of the image's samples in `kind`: grey from red, palette
// indices from red and green, 16-bit samples with a low byte of their own.
Bytes encode_kind(const Image& image, const Kind& kind);

using Chunk = test_support::PngChunk;
using test_support::chunks_of;
using test_support::file_of;
// The file with its image data in chunks of `part` bytes, and `between`
// inserted after every image data chunk but the last.
Bytes rechunked(const Bytes& file, size_t part, const std::vector<Chunk>& between = {});

// The 32 bytes the encrypted viewer takes: chaining value, then key words.
using KeyMaterial = std::array<uint8_t, 32>;
KeyMaterial key_material(uint8_t seed);
// The file's image data AES-128-CBC encrypted (OpenSSL) into EDAT chunks of
// `part` bytes (rounded down to whole blocks); with `decoy`, the decoy's
// image data come first as IDAT chunks.
Bytes sealed(const Bytes& file, const KeyMaterial& key, size_t part, const Bytes* decoy = nullptr);

// One viewer run in a fresh PC whose drive A: holds only kwem/flag_M7c.png.
struct ViewerRun {
  int exit_code = 0;
  std::string message;
  std::vector<std::string> lines;  // what the program wrote
  Bytes framebuffer;               // 3840 x 1024 bytes, empty in text mode
  int mem_bank = 0;
  KeyMaterial key_after{};
};
ViewerRun run_plain_viewer(const Bytes& file);
ViewerRun run_encrypted_viewer(const Bytes& file, const KeyMaterial& key);
// Runs `program` with the image modules set up and the memory service on;
// `prepare` may change the PC before the run.
ViewerRun run_with_file(const Bytes& file, const std::function<void()>& program,
                        const std::function<void(pc::Pc&)>& prepare = {});

// Where the screen disagrees with `image` (libpng's decode) at blue-green-red
// and the screen's stride; "" when it agrees.
std::string screen_difference(const ViewerRun& run, const Image& image);

}  // namespace png_fixtures
