#include "front/shot.h"

#include <png.h>

#include <fstream>
#include <stdexcept>

#include "keymap/cp437.h"
#include "keymap/utf8.h"

namespace front {

void write_png(const std::filesystem::path& path, const RgbImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    throw std::runtime_error("cannot write " + path.string() + ": " + why);
  }
}

std::vector<std::string> text_lines(const pc::Screen& screen) {
  std::vector<std::string> lines;
  for (int row = 0; row < screen.rows; ++row) {
    std::string line;
    for (int column = 0; column < screen.columns; ++column) {
      size_t at = (size_t(row) * screen.columns + column) * 2;
      uint8_t c = at < screen.cells.size() ? screen.cells[at] : ' ';
      keymap::append_utf8(line, keymap::cp437_as_text(c));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void write_shot(const std::filesystem::path& dir, const std::string& name,
                const pc::Screen& screen) {
  write_png(dir / (name + ".png"), render_screen(screen));
  if (screen.mode != pc::Screen::Mode::Text) return;
  std::filesystem::path text_path = dir / (name + ".txt");
  std::ofstream text(text_path, std::ios::binary);
  for (const std::string& line : text_lines(screen)) text << line << '\n';
  if (!text.flush()) throw std::runtime_error("cannot write " + text_path.string());
}

bool valid_shot_name(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    bool letter_or_digit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace front
