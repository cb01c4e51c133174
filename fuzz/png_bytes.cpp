/*
 * Splits a PNG into chunks that are views into the caller's bytes, writes such chunks back byte
 * for byte, and turns libpng's RGBA decode into a cropped BGR picture. The header is judged from
 * the walked chunks before libpng gets the file, so an oversized picture costs no decode. A walk's
 * spans are valid only as long as the bytes it was given.
 */
#include "png_bytes.h"

#include <algorithm>
#include <cstring>

#include "kwem/png.h"
#include "support/libpng_read.h"
#include "support/png_chunks.h"

namespace fuzz {

namespace {

using test_support::append_big_endian32;
using test_support::big_endian32;

// libpng takes a chunk's claimed length before it reads the chunk: larger
// blocks than a decode of these pictures needs are refused (an error).
constexpr size_t kMaxBlockBytes = 4u << 20;

// Whether the viewer takes the file's header and the picture is small enough
// to decode: IHDR first, a filtered line within the viewer's line buffer.
bool within_limits(std::span<const uint8_t> file, uint64_t max_pixels) {
  ChunkWalk w = walk(file);
  if (w.chunks.empty() || !w.chunks[0].is("IHDR") || w.chunks[0].data.size() != 13) return false;
  const uint8_t* d = w.chunks[0].data.data();
  const uint64_t width = big_endian32(d), height = big_endian32(d + 4);
  const uint8_t depth = d[8], colour_type = d[9];
  // Indexed by colour type: 0 marks the gaps 1 and 5, which are refused like the types above 6.
  const std::array<uint8_t, 7> channels = {1, 0, 3, 1, 2, 0, 4};
  if (colour_type >= channels.size() || channels[colour_type] == 0) return false;
  // Rounded up to whole bytes: 5 pixels of one 1-bit channel give (5 + 7) / 8 = 1. The 64-bit
  // products here cannot overflow, whatever the header claims.
  const uint64_t line_bytes = (width * channels[colour_type] * depth + 7) / 8;
  return line_bytes <= uint64_t(kwem::png::kMaxLineBytes) && width * height <= max_pixels;
}

}  // namespace

ChunkWalk walk(std::span<const uint8_t> file) {
  ChunkWalk result;
  // A file shorter than the signature starts at its own end; `at` never passes file.size(), so the
  // subtractions below cannot wrap.
  size_t at = std::min<size_t>(8, file.size());
  while (file.size() - at >= 8) {
    RawChunk chunk;
    chunk.length = big_endian32(&file[at]);
    std::memcpy(chunk.type.data(), &file[at + 4], 4);
    at += 8;
    // A length of 100 with 10 bytes left gives 10 data bytes, an empty CRC and `whole` false, and
    // the walk then ends with an empty tail.
    const size_t data_len = std::min<size_t>(chunk.length, file.size() - at);
    chunk.data = file.subspan(at, data_len);
    at += data_len;
    const size_t crc_len = std::min<size_t>(4, file.size() - at);
    chunk.crc = file.subspan(at, crc_len);
    at += crc_len;
    chunk.whole = data_len == chunk.length && crc_len == 4;
    result.chunks.push_back(chunk);
  }
  result.tail = file.subspan(at);
  return result;
}

void put_raw_chunk(Bytes& out, const RawChunk& chunk) {
  // The length as claimed, not data.size(), so that a cut chunk comes out just as it was.
  append_big_endian32(out, chunk.length);
  out.insert(out.end(), chunk.type.begin(), chunk.type.end());
  out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  out.insert(out.end(), chunk.crc.begin(), chunk.crc.end());
}

std::optional<Picture> libpng_shown(std::span<const uint8_t> file, uint32_t max_columns,
                                    uint32_t max_lines, uint64_t max_pixels) {
  if (!within_limits(file, max_pixels)) return std::nullopt;
  const std::optional<test_support::LibpngPicture> rgba = test_support::libpng_as_shown(
      file, {.check_crc = false, .check_adler32 = false, .max_block_bytes = kMaxBlockBytes});
  if (!rgba) return std::nullopt;
  Picture picture;
  picture.width = rgba->width;
  picture.height = rgba->height;
  picture.columns = std::min(picture.width, max_columns);
  picture.lines = std::min(picture.height, max_lines);
  picture.bgr.resize(size_t(picture.columns) * 3 * picture.lines);
  uint8_t* out = picture.bgr.data();
  for (uint32_t y = 0; y < picture.lines; ++y) {
    for (uint32_t x = 0; x < picture.columns; ++x, out += 3) {
      const uint8_t* pixel = &rgba->pixels[(size_t(y) * picture.width + x) * 4];
      out[0] = pixel[2];
      out[1] = pixel[1];
      out[2] = pixel[0];
    }
  }
  return picture;
}

Bytes with_bytes_after_end(std::span<const uint8_t> file) {
  Bytes out(file.begin(), file.end());
  const ChunkWalk w = walk(file);
  constexpr size_t kIendBytes = 12;
  constexpr size_t kAfterEnd = 16;
  // An empty tail after a whole, zero-length IEND means that the file's last 12 bytes are that
  // chunk, which the offset below relies on. In a 100-byte file IEND starts at 88, and bytes 72 to
  // 87 are appended.
  if (w.chunks.empty() || !w.tail.empty() || !w.chunks.back().is("IEND") ||
      !w.chunks.back().whole || w.chunks.back().length != 0 ||
      file.size() < kIendBytes + kAfterEnd) {
    return out;
  }
  const size_t iend_at = file.size() - kIendBytes;
  out.insert(out.end(), file.begin() + std::ptrdiff_t(iend_at - kAfterEnd),
             file.begin() + std::ptrdiff_t(iend_at));
  return out;
}

}  // namespace fuzz
