#include "png_bytes.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "kwem/png.h"
#include "png_viewer_transforms.h"
#include "support/png_chunks.h"

namespace fuzz {

namespace {

using test_support::append_big_endian32;
using test_support::big_endian32;

struct MemoryInput {
  std::span<const uint8_t> file;
  size_t at = 0;
};

void read_from_memory(png_structp png, png_bytep out, size_t length) {
  auto* in = static_cast<MemoryInput*>(png_get_io_ptr(png));
  if (length > in->file.size() - in->at) png_error(png, "end of file");
  std::memcpy(out, in->file.data() + in->at, length);
  in->at += length;
}

void quiet(png_structp, png_const_charp) {}

// libpng takes a chunk's claimed length before it reads the chunk: larger
// blocks than a decode of these pictures needs are refused (an error).
constexpr size_t kMaxBlockBytes = 4u << 20;

png_voidp bounded_malloc(png_structp, png_alloc_size_t size) {
  return size <= kMaxBlockBytes ? std::malloc(size) : nullptr;
}
void bounded_free(png_structp, png_voidp block) { std::free(block); }

[[noreturn]] void error_out(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Whether the viewer takes the file's header and the picture is small enough
// to decode: IHDR first, a filtered line within the viewer's line buffer.
bool within_limits(std::span<const uint8_t> file, uint64_t max_pixels) {
  ChunkWalk w = walk(file);
  if (w.chunks.empty() || !w.chunks[0].is("IHDR") || w.chunks[0].data.size() != 13) return false;
  const uint8_t* d = w.chunks[0].data.data();
  const uint64_t width = big_endian32(d), height = big_endian32(d + 4);
  const uint8_t depth = d[8], colour_type = d[9];
  const std::array<uint8_t, 7> channels = {1, 0, 3, 1, 2, 0, 4};
  if (colour_type >= channels.size() || channels[colour_type] == 0) return false;
  const uint64_t line_bytes = (width * channels[colour_type] * depth + 7) / 8;
  return line_bytes <= uint64_t(kwem::png::kMaxLineBytes) && width * height <= max_pixels;
}

}  // namespace

ChunkWalk walk(std::span<const uint8_t> file) {
  ChunkWalk result;
  size_t at = std::min<size_t>(8, file.size());
  while (file.size() - at >= 8) {
    RawChunk chunk;
    chunk.length = big_endian32(&file[at]);
    std::memcpy(chunk.type.data(), &file[at + 4], 4);
    at += 8;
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
  append_big_endian32(out, chunk.length);
  out.insert(out.end(), chunk.type.begin(), chunk.type.end());
  out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  out.insert(out.end(), chunk.crc.begin(), chunk.crc.end());
}

std::optional<Picture> libpng_shown(std::span<const uint8_t> file, uint32_t max_columns,
                                    uint32_t max_lines, uint64_t max_pixels) {
  if (!within_limits(file, max_pixels)) return std::nullopt;
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, error_out, quiet,
                                             nullptr, bounded_malloc, bounded_free);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::nullopt;
  }
  MemoryInput input{file};
  Picture picture;
  Bytes rgba;
  std::vector<png_bytep> rows;
  volatile bool read = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &input, read_from_memory);
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(png, info);
    test_support::set_viewer_transforms(png, info);
    picture.width = png_get_image_width(png, info);
    picture.height = png_get_image_height(png, info);
    const size_t row_bytes = size_t(picture.width) * 4;
    rgba.resize(row_bytes * picture.height);
    rows.resize(picture.height);
    for (uint32_t y = 0; y < picture.height; ++y) rows[y] = &rgba[y * row_bytes];
    png_read_image(png, rows.data());
    picture.columns = std::min(picture.width, max_columns);
    picture.lines = std::min(picture.height, max_lines);
    picture.bgr.resize(size_t(picture.columns) * 3 * picture.lines);
    uint8_t* out = picture.bgr.data();
    for (uint32_t y = 0; y < picture.lines; ++y) {
      for (uint32_t x = 0; x < picture.columns; ++x, out += 3) {
        const uint8_t* pixel = rows[y] + 4 * x;
        out[0] = pixel[2];
        out[1] = pixel[1];
        out[2] = pixel[0];
      }
    }
    read = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!read) return std::nullopt;
  return picture;
}

Bytes with_bytes_after_end(std::span<const uint8_t> file) {
  Bytes out(file.begin(), file.end());
  const ChunkWalk w = walk(file);
  constexpr size_t kIendBytes = 12;
  constexpr size_t kAfterEnd = 16;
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
