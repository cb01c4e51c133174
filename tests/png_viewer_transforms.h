#pragma once
// libpng's transforms that turn any PNG into what the viewers show of it, as
// 8-bit RGBA: palettes and grey below 8 bits expanded, 16-bit samples cut to
// their high byte, grey copied into red, green and blue, interlacing undone,
// opaque alpha added where the file has none. For the tests and the fuzzing
// harnesses that take libpng's decode as the reference.
#include <png.h>

namespace test_support {

// Call after png_read_info.
inline void set_viewer_transforms(png_structp png, png_infop info) {
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

}  // namespace test_support
