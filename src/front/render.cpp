#include "front/render.h"

#include <algorithm>
#include <optional>

#include "front/font.h"
#include "front/text_screen.h"
#include "pc/vesa_mode.h"

namespace front {

const std::array<Rgb, 16> kVgaColours = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

namespace {

constexpr int kDefaultGraphicsWidth = pc::vesa_mode::kWidth;
constexpr int kDefaultGraphicsHeight = pc::vesa_mode::kHeight;

RgbImage blank_image(int width, int height) {
  return RgbImage{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
}

// There is no bounds check: x and y must lie inside the image, which the loop limits of the
// callers ensure.
void put_pixel(RgbImage& image, int x, int y, const Rgb& colour) {
  std::copy(colour.begin(), colour.end(), image.rgb.begin() + (size_t(y) * image.width + x) * 3);
}

void draw_cell(RgbImage& image, const TextScreen& text, int column, int row, int cell_height,
               BlinkPhase phase) {
  TextCell cell = text.cell(column, row);
  const Rgb& foreground = kVgaColours[cell.foreground()];
  const Rgb& background = kVgaColours[cell.background()];
  bool glyph_shown = cell.glyph_shown(phase.characters_on);
  std::optional<TextCursor> cursor = phase.cursor_on ? text.cursor() : std::nullopt;
  bool cursor_here = cursor && column == cursor->column && row == cursor->row;
  for (int y = 0; y < cell_height; ++y) {
    int glyph_row = y * kGlyphHeight / cell_height;
    bool cursor_line = cursor_here && cursor->covers(glyph_row);
    for (int x = 0; x < kGlyphWidth; ++x) {
      bool lit = cursor_line || (glyph_shown && glyph_pixel(cell.character, glyph_row, x));
      put_pixel(image, column * kGlyphWidth + x, row * cell_height + y,
                lit ? foreground : background);
    }
  }
}

}  // namespace

RgbImage render_text(const pc::Screen& screen, BlinkPhase phase) {
  RgbImage image = blank_image(kTextPictureWidth, kTextPictureHeight);
  int columns = std::min(screen.columns, kTextPictureWidth / kGlyphWidth);
  int rows = std::clamp(screen.rows, 1, kTextPictureHeight / kGlyphHeight);
  int cell_height = kTextPictureHeight / rows;
  TextScreen text(screen);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      draw_cell(image, text, column, row, cell_height, phase);
    }
  }
  return image;
}

RgbImage render_cells(const pc::Screen& screen) {
  RgbImage image = blank_image(screen.columns * kGlyphWidth, screen.rows * kGlyphHeight);
  TextScreen text(screen);
  for (int row = 0; row < screen.rows; ++row) {
    for (int column = 0; column < screen.columns; ++column) {
      draw_cell(image, text, column, row, kGlyphHeight, {});
    }
  }
  return image;
}

RgbImage render_graphics(const pc::Screen& screen) {
  if (!screen.has_picture_shape()) {
    return blank_image(kDefaultGraphicsWidth, kDefaultGraphicsHeight);
  }
  RgbImage image = blank_image(screen.width, screen.height);
  for (int y = 0; y < screen.height; ++y) {
    size_t line = size_t(y) * screen.bytes_per_line;
    for (int x = 0; x < screen.width; ++x) {
      size_t at = line + size_t(x) * 3;
      if (at + 2 >= screen.pixels.size()) return image;  // the rest stays black
      put_pixel(image, x, y, {screen.pixels[at + 2], screen.pixels[at + 1], screen.pixels[at]});
    }
  }
  return image;
}

RgbImage render_screen(const pc::Screen& screen, BlinkPhase phase) {
  return screen.mode == pc::Screen::Mode::Text ? render_text(screen, phase)
                                               : render_graphics(screen);
}

}  // namespace front
