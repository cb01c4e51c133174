// The lean libpng peer of a whole tovrek run: libpng's low-level API reads
// the file from memory and decodes it a row at a time into one 8-bit RGB
// row buffer, with no further copies. Like tovrek it checks neither the
// chunks' CRCs nor the stream's Adler-32. See peer_main.h for the command line.
#include <png.h>

#include <cstring>

#include "peer_main.h"

namespace {

struct Reader {
  const bench::Bytes* file;
  size_t at = 0;
};

void read_from_memory(png_structp png, png_bytep into, png_size_t n) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (n > reader->file->size() - reader->at) png_error(png, "read past the end of the file");
  std::memcpy(into, reader->file->data() + reader->at, n);
  reader->at += n;
}

// Rows of any kind of PNG as 8-bit RGB; an interlaced picture needs the
// whole image, since every pass adds to its rows.
bool decode(const bench::Bytes& file, std::FILE* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  Reader reader{&file};
  // Not on the stack: libpng's errors longjmp past this frame.
  static bench::Bytes rows;
  bool ok = info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_set_read_fn(png, &reader, read_from_memory);
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const size_t row = size_t{width} * 3;
    rows.resize(passes > 1 ? row * height : row);
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < height; ++y) {
        png_bytep at = rows.data() + (passes > 1 ? row * y : 0);
        png_read_row(png, at, nullptr);
        if (out && passes == 1) std::fwrite(at, 1, row, out);
      }
    }
    if (out && passes > 1) std::fwrite(rows.data(), 1, rows.size(), out);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

}  // namespace

int main(int argc, char** argv) { return bench::peer_main(argc, argv, "png_peer", decode); }
