/*
 * Chooses one PNG colour type, depth and palette for a set of pictures, then has libpng compress
 * each picture in that form. smallest_kind must come first, over all the pictures, because
 * compressed_lines looks every pixel up in the resulting palette. compressed_lines has libpng
 * build a whole PNG in memory and keeps only its image data, so header and palette must be written
 * separately from the same PngKind.
 */
#include "png_kind.h"

#include <png.h>

#include <algorithm>
#include <string>

#include "chunks.h"
#include "seal_error.h"

namespace seal {

namespace {

constexpr size_t kMaxPalette = 256;
constexpr size_t kMaxSmallPalette = 16;

// Red in the top bits makes numeric order the same as comparing red, green and blue in turn, which
// the binary search in samples_of depends on.
uint32_t packed_rgb(const uint8_t* pixel) {
  return uint32_t{pixel[0]} << 16 | uint32_t{pixel[1]} << 8 | pixel[2];
}

// The pictures' colours in ascending order, or more than kMaxPalette of them
// when there are more (the count then stops mattering).
std::vector<uint32_t> colours_of(std::span<const RgbaImage* const> pictures) {
  // One flag for each of the 2^24 possible colours, so a lookup costs the same however many are
  // found.
  std::vector<bool> seen(size_t{1} << 24);
  std::vector<uint32_t> colours;
  for (const RgbaImage* picture : pictures) {
    for (size_t at = 0; at < picture->pixels.size(); at += 4) {
      uint32_t rgb = packed_rgb(&picture->pixels[at]);
      if (seen[rgb]) continue;
      seen[rgb] = true;
      colours.push_back(rgb);
      // The 257th colour already rules out a palette, so the scan stops and the list stays
      // unsorted.
      if (colours.size() > kMaxPalette) return colours;
    }
  }
  std::sort(colours.begin(), colours.end());
  return colours;
}

bool all_grey(std::span<const RgbaImage* const> pictures) {
  for (const RgbaImage* picture : pictures) {
    const std::vector<uint8_t>& p = picture->pixels;
    for (size_t at = 0; at < p.size(); at += 4) {
      if (p[at] != p[at + 1] || p[at] != p[at + 2]) return false;
    }
  }
  return true;
}

uint8_t index_depth(size_t colours) {
  if (colours <= 2) return 1;
  if (colours <= 4) return 2;
  return colours <= kMaxSmallPalette ? 4 : 8;
}

// The picture in the simplified interface's form for `kind`: one byte a
// pixel (grey or palette index) or three (RGB).
std::vector<uint8_t> samples_of(const RgbaImage& image, const PngKind& kind) {
  const size_t pixels = image.pixels.size() / 4;
  std::vector<uint8_t> samples;
  samples.reserve(pixels * (kind.colour_type == 2 ? 3 : 1));
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = &image.pixels[4 * i];
    if (kind.colour_type == 2) {
      samples.insert(samples.end(), p, p + 3);
    } else if (kind.colour_type == 0) {
      samples.push_back(p[0]);
    } else {
      // The search finds the right entry only if the sorted palette holds this colour, so `kind`
      // must come from pictures that include this one. In a palette of black, red and white, red
      // becomes index 1.
      const std::array<uint8_t, 3> rgb = {p[0], p[1], p[2]};
      auto entry = std::lower_bound(kind.palette.begin(), kind.palette.end(), rgb);
      samples.push_back(static_cast<uint8_t>(entry - kind.palette.begin()));
    }
  }
  return samples;
}

uint32_t format_of(const PngKind& kind) {
  switch (kind.colour_type) {
    case 0:
      return PNG_FORMAT_GRAY;
    case 3:
      return PNG_FORMAT_RGB_COLORMAP;
    default:
      return PNG_FORMAT_RGB;
  }
}

}  // namespace

PngKind smallest_kind(std::span<const RgbaImage* const> pictures) {
  const std::vector<uint32_t> colours = colours_of(pictures);
  PngKind kind;
  // Ten greys get a 4-bit palette, 200 greys take this branch, and 200 mixed colours get an 8-bit
  // palette. With 257 or more colours the RGB defaults stay.
  if (colours.size() > kMaxSmallPalette && all_grey(pictures)) {
    kind.colour_type = 0;
  } else if (colours.size() <= kMaxPalette) {
    kind.colour_type = 3;
    kind.bit_depth = index_depth(colours.size());
    for (uint32_t rgb : colours) {
      kind.palette.push_back({static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                              static_cast<uint8_t>(rgb)});
    }
  }
  return kind;
}

std::vector<uint8_t> palette_data(const PngKind& kind) {
  std::vector<uint8_t> data;
  for (const auto& rgb : kind.palette) data.insert(data.end(), rgb.begin(), rgb.end());
  return data;
}

std::vector<uint8_t> compressed_lines(const RgbaImage& image, const PngKind& kind) {
  const std::vector<uint8_t> samples = samples_of(image, kind);
  const std::vector<uint8_t> colour_map = palette_data(kind);
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = image.width;
  out.height = image.height;
  out.format = format_of(kind);
  out.colormap_entries = static_cast<png_uint_32>(kind.palette.size());
  png_alloc_size_t size = 0;
  const void* map = colour_map.empty() ? nullptr : colour_map.data();
  // Without a buffer this call only finds the size; the second one fills the buffer. A row stride
  // of 0 means rows packed without padding.
  bool ok = png_image_write_to_memory(&out, nullptr, &size, 0, samples.data(), 0, map) != 0;
  std::vector<uint8_t> file(size);
  ok = ok && png_image_write_to_memory(&out, file.data(), &size, 0, samples.data(), 0, map) != 0;
  if (!ok) throw SealError(std::string("cannot compress the image: ") + out.message);
  const ChunkList written = walk_chunks(file);
  // The header libpng wrote must be the kind's, or the lines would not match it.
  const auto& header = written.chunks.front().data;
  // Bytes 8 and 9 of IHDR are the bit depth and colour type. libpng derives a palette's depth from
  // colormap_entries itself, so index_depth has to agree with it.
  if (header.size() != 13 || header[8] != kind.bit_depth || header[9] != kind.colour_type) {
    throw SealError("libpng wrote the image in another kind than asked");
  }
  return joined_data(written, "IDAT");
}

}  // namespace seal
