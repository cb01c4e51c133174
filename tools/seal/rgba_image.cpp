#include "rgba_image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "chunks.h"
#include "seal_error.h"

namespace seal {

namespace {

// Deflate turns a byte into at most 1032 (a run of 258 bytes in two bits);
// a zlib stream adds a few bytes of its own.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint64_t kStreamOverhead = 1024;
// libpng's backstops: the widest line and the most lines it reads, and the
// largest ancillary chunk it keeps (or inflates, for compressed text).
constexpr uint32_t kMaxLines = 0x7FFFFFFF;
constexpr size_t kMaxAncillaryChunk = 8 << 20;

// libpng reports errors by a long jump back into the routine that called it;
// the message is kept here on the way.
struct PngMessage {
  char text[200] = {};
};

extern "C" void keep_error_and_jump(png_structp png, png_const_charp message) {
  auto* kept = static_cast<PngMessage*>(png_get_error_ptr(png));
  std::snprintf(kept->text, sizeof kept->text, "%s", message);
  png_longjmp(png, 1);
}

extern "C" void ignore_warning(png_structp, png_const_charp) {}

// libpng 1.6.39 only warns when an ancillary chunk claims more than the
// chunk limit, and then allocates the claim anyway: its blocks are bounded
// here. A refused block makes libpng pass over that chunk.
extern "C" png_voidp bounded_malloc(png_structp, png_alloc_size_t size) {
  return size <= kMaxAncillaryChunk + 1 ? std::malloc(size) : nullptr;
}
extern "C" void bounded_free(png_structp, png_voidp block) { std::free(block); }

struct MemoryReader {
  std::span<const uint8_t> file;
  size_t at = 0;
};

extern "C" void read_from_memory(png_structp png, png_bytep out, size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (length > reader->file.size() - reader->at) {
    png_error(png, "the file ends early");
  }
  std::memcpy(out, reader->file.data() + reader->at, length);
  reader->at += length;
}

struct Decoder {
  PngMessage message;
  MemoryReader reader;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_bytep> rows;
  std::string refusal;  // set when the image is readable but unfit

  Decoder() {
    png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &message, keep_error_and_jump,
                                   ignore_warning, nullptr, bounded_malloc, bounded_free);
    info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
      throw std::bad_alloc();
    }
    png_set_user_limits(png, kMaxWidth, kMaxLines);
    png_set_chunk_malloc_max(png, kMaxAncillaryChunk);
  }
  ~Decoder() { png_destroy_read_struct(&png, &info, nullptr); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
};

// The decompressed image data of the viewer's form must fit its signed
// 32-bit byte count.
bool too_large(uint32_t width, uint32_t height) {
  return (4 * uint64_t{width} + 1) * height > uint64_t{std::numeric_limits<int32_t>::max()};
}

// Samples per pixel of a PNG colour type; 0 for an unknown type.
unsigned channels_of(uint8_t colour_type) {
  switch (colour_type) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 0;
  }
}

// Refuses, before anything of the picture's size is allocated, an image the
// viewer cannot show, one whose header claims more pixels than the file's
// bytes can inflate to, and a file that is sealed already. What libpng
// refuses anyway (a missing or damaged header) is left to it.
void check_before_decoding(std::span<const uint8_t> file, const std::string& name) {
  const ChunkList list = walk_chunks(file);
  for (const Chunk& chunk : list.chunks) {
    if (chunk.type == "EDAT") {
      throw SealError(name +
                      " is already sealed (it holds encrypted EDAT image data); seal the "
                      "original picture");
    }
  }
  if (list.chunks.empty() || list.chunks[0].type != "IHDR" || list.chunks[0].data.size() != 13) {
    return;
  }
  const uint8_t* header = list.chunks[0].data.data();
  const uint32_t width = load_be32(header);
  const uint32_t height = load_be32(header + 4);
  if (width > kMaxWidth) {
    throw SealError(name + " is " + std::to_string(width) +
                    " pixels wide; the viewer shows at most " + std::to_string(kMaxWidth));
  }
  const uint64_t bits_per_line = uint64_t{width} * channels_of(header[9]) * header[8];
  const uint64_t image_bytes = (bits_per_line + 7) / 8 * height;
  if (image_bytes > kMaxDeflateRatio * file.size() + kStreamOverhead) {
    throw SealError(name + " claims " + std::to_string(width) + "x" + std::to_string(height) +
                    " pixels, more than its " + std::to_string(file.size()) +
                    " bytes can hold; it is damaged");
  }
}

// True when the image was decoded into `image`; on a libpng error false with
// the message in `decoder`. Holds no object with a destructor, as libpng
// leaves it by a long jump.
bool decode_into(Decoder& decoder, RgbaImage& image) {
  if (setjmp(png_jmpbuf(decoder.png)) != 0) {
    return false;
  }
  png_set_read_fn(decoder.png, &decoder.reader, read_from_memory);
  png_read_info(decoder.png, decoder.info);
  image.width = png_get_image_width(decoder.png, decoder.info);
  image.height = png_get_image_height(decoder.png, decoder.info);
  if (too_large(image.width, image.height)) {
    decoder.refusal = "has too many lines for the viewer";
    return true;
  }
  png_set_expand(decoder.png);
  png_set_strip_16(decoder.png);
  png_set_gray_to_rgb(decoder.png);
  png_set_add_alpha(decoder.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(decoder.png);
  png_read_update_info(decoder.png, decoder.info);
  if (png_get_rowbytes(decoder.png, decoder.info) != 4 * size_t{image.width}) {
    png_error(decoder.png, "unexpected row size after conversion to RGBA");
  }
  image.pixels.resize(4 * size_t{image.width} * image.height);
  decoder.rows.resize(image.height);
  for (uint32_t y = 0; y < image.height; ++y) {
    decoder.rows[y] = image.pixels.data() + 4 * size_t{image.width} * y;
  }
  png_read_image(decoder.png, decoder.rows.data());
  png_read_end(decoder.png, nullptr);
  return true;
}

}  // namespace

RgbaImage decode_png(std::span<const uint8_t> file, const std::string& name) {
  if (file.size() < kPngSignature.size() ||
      png_sig_cmp(file.data(), 0, kPngSignature.size()) != 0) {
    throw SealError(name + " is not a PNG file");
  }
  check_before_decoding(file, name);
  Decoder decoder;
  decoder.reader.file = file;
  RgbaImage image;
  if (!decode_into(decoder, image)) {
    throw SealError("cannot read " + name + ": " + decoder.message.text);
  }
  if (!decoder.refusal.empty()) {
    throw SealError(name + " " + decoder.refusal);
  }
  return image;
}

}  // namespace seal
