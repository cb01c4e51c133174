/*
 * Decodes PNG files with libpng in two ways. libpng_read_file and libpng_read open a png_image and
 * let finish_read size the buffer and fill it. libpng_as_shown drives the lower-level reader
 * instead: its callbacks find their input, allocation bound and error message in one Reading. A
 * libpng error during the decode jumps back into read_shown, after which libpng_as_shown frees the
 * structs and hands on the message.
 */
#include "support/libpng_read.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

namespace test_support {

namespace {

std::optional<LibpngPicture> finish_read(png_image& image, uint32_t format) {
  // PNG_IMAGE_SIZE depends on the format, so it has to be set first.
  image.format = format;
  LibpngPicture picture{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
    return std::nullopt;
  }
  return picture;
}

struct MemoryInput {
  std::span<const uint8_t> file;
  size_t at = 0;
};

void read_from_memory(png_structp png, png_bytep out, size_t length) {
  auto* in = static_cast<MemoryInput*>(png_get_io_ptr(png));
  // The position never passes the file's size, so the subtraction can't wrap.
  if (length > in->file.size() - in->at) png_error(png, "read past the end");
  std::memcpy(out, in->file.data() + in->at, length);
  in->at += length;
}

// What the callbacks below see of one decode.
struct Reading {
  MemoryInput input;
  size_t max_block_bytes;
  std::string message;
  // Kept here and not in read_shown, where a jump would skip the vector's destructor.
  std::vector<png_bytep> rows;
};

[[noreturn]] void error_out(png_structp png, png_const_charp message) {
  static_cast<Reading*>(png_get_error_ptr(png))->message = message;
  // libpng requires that an error handler does not return; during a decode this lands at the
  // setjmp in read_shown.
  png_longjmp(png, 1);
}
void quiet(png_structp, png_const_charp) {}

// libpng takes a chunk's claimed length before it reads the chunk: a bound
// keeps a few bytes claiming a huge chunk from taking the memory.
png_voidp bounded_malloc(png_structp png, png_alloc_size_t size) {
  const auto* reading = static_cast<const Reading*>(png_get_mem_ptr(png));
  // A null return tells libpng that the allocation failed.
  return size <= reading->max_block_bytes ? std::malloc(size) : nullptr;
}
void bounded_free(png_structp, png_voidp block) { std::free(block); }

void set_shown_transforms(png_structp png, png_infop info) {
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Must follow the transforms: it updates info to the row layout they produce.
  png_read_update_info(png, info);
}

// Holds no local with a destructor: libpng leaves it by a long jump.
bool read_shown(png_structp png, png_infop info, const ShownDecode& how, Reading& reading,
                LibpngPicture& picture) {
  // Gives 0 at first and nonzero when error_out jumps here, so it has to stand before the libpng
  // calls that can fail.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_read_fn(png, &reading.input, read_from_memory);
  if (!how.check_crc) png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  if (!how.check_adler32) png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  if (how.pass_over_edat) {
    // The list holds four-letter names, each with a zero byte after it; the 1 below counts names,
    // not bytes.
    const png_byte edat[] = {'E', 'D', 'A', 'T', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, edat, 1);
  }
  png_read_info(png, info);
  set_shown_transforms(png, info);
  picture.width = png_get_image_width(png, info);
  picture.height = png_get_image_height(png, info);
  const size_t row_bytes = size_t{4} * picture.width;
  // The buffer must keep its size from here on, as the row pointers lead into it.
  picture.pixels.resize(row_bytes * picture.height);
  reading.rows.resize(picture.height);
  for (uint32_t y = 0; y < picture.height; ++y) reading.rows[y] = &picture.pixels[y * row_bytes];
  png_read_image(png, reading.rows.data());
  if (how.read_end) png_read_end(png, nullptr);
  return true;
}

}  // namespace

std::optional<LibpngPicture> libpng_read_file(const std::filesystem::path& path, uint32_t format) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  return finish_read(image, format);
}

std::optional<LibpngPicture> libpng_read(std::span<const uint8_t> file, uint32_t format) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return std::nullopt;
  return finish_read(image, format);
}

std::optional<LibpngPicture> libpng_as_shown(std::span<const uint8_t> file, const ShownDecode& how,
                                             std::string* error) {
  Reading reading{{file}, how.max_block_bytes, "", {}};
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &reading, error_out, quiet,
                                             &reading, bounded_malloc, bounded_free);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  LibpngPicture picture;
  const bool read = info && read_shown(png, info, how, reading, picture);
  // Reached on success and failure alike; libpng accepts null pointers here when creation failed.
  png_destroy_read_struct(&png, &info, nullptr);
  if (!read) {
    if (error) *error = reading.message.empty() ? "libpng cannot start a decode" : reading.message;
    return std::nullopt;
  }
  return picture;
}

}  // namespace test_support
