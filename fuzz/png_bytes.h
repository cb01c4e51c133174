#pragma once
// PNG files as the harnesses take them apart and put them together: chunks
// walked without any check beyond their framing, libpng's decode as the
// reference picture.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

inline constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P',  'N',  'G',
                                                         '\r', '\n', 0x1A, '\n'};

// One chunk as it lies in the file; `whole` is false for a last chunk that
// the file cuts short (its data and CRC then hold what there is).
struct RawChunk {
  uint32_t length = 0;  // the length field
  std::array<uint8_t, 4> type{};
  std::span<const uint8_t> data;
  std::span<const uint8_t> crc;
  bool whole = true;
  std::string_view type_name() const {
    return {reinterpret_cast<const char*>(type.data()), type.size()};
  }
  bool is(std::string_view name) const { return type_name() == name; }
};

// The chunks after the 8 signature bytes (whatever they are), in file order,
// and what follows the last one that has at least a length and a type.
struct ChunkWalk {
  std::vector<RawChunk> chunks;
  std::span<const uint8_t> tail;
};
ChunkWalk walk(std::span<const uint8_t> file);

void put_be32(Bytes& out, uint32_t value);
// Appends a chunk with its correct CRC.
void put_chunk(Bytes& out, std::string_view type, std::span<const uint8_t> data);

// The picture libpng decodes from an 8-bit RGBA file without interlace, as
// blue, green, red bytes per pixel, row after row; nullopt for any other kind
// of file and for every file libpng refuses. CRCs are not checked, nor the
// zlib stream's checksum, as the viewer checks neither. Only files of at most
// `max_height` lines are decoded.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes bgr;
};
std::optional<Picture> libpng_rgba8(std::span<const uint8_t> file, uint32_t max_width,
                                    uint32_t max_height);

}  // namespace fuzz
