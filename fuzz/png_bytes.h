#pragma once
// PNG files as the harnesses take them apart and put them together: chunks
// walked without any check beyond their framing, libpng's decode as the
// reference picture. Whole chunks with their correct CRC are written by
// test_support::append_chunk.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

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

// Appends a chunk as it lay in its file.
void put_raw_chunk(Bytes& out, const RawChunk& chunk);

// What the viewer shows of a file, as libpng decodes it with the viewer's
// transforms: palettes expanded, grey below 8 bits scaled, 16-bit samples cut
// to their high byte, alpha and tRNS dropped, interlacing undone. `bgr` holds
// blue, green, red bytes per pixel of the top-left `columns` x `lines`
// pixels, row after row. CRCs are not checked, nor the zlib stream's
// checksum, as the viewer checks neither. nullopt for every file libpng
// refuses, for headers the viewer refuses (a filtered line of more than the
// viewer's line buffer) and for pictures of more than `max_pixels` pixels.
struct Picture {
  uint32_t width = 0;  // the file's
  uint32_t height = 0;
  uint32_t columns = 0;  // held in bgr: at most the limits asked for
  uint32_t lines = 0;
  Bytes bgr;
};
std::optional<Picture> libpng_shown(std::span<const uint8_t> file, uint32_t max_columns,
                                    uint32_t max_lines, uint64_t max_pixels);

// The file with bytes after its end: when its last chunk is a whole IEND,
// a copy of the 16 bytes before that IEND follows it; else the file as it is.
Bytes with_bytes_after_end(std::span<const uint8_t> file);

}  // namespace fuzz
