/*
 * Saves a screen as a PNG and, in text mode, as a UTF-8 text file beside it. Both go through
 * write_new_file, which hands a callback a stdio stream on a PartialFile and commits only once the
 * callback and the closing of the stream have succeeded. Failures there become a
 * std::runtime_error with the quoted path, to which write_png adds libpng's message if there is
 * one.
 */
#include "front/shot.h"

#include <png.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include "front/partial_file.h"
#include "front/text_screen.h"
#include "keymap/cp437.h"
#include "keymap/quote.h"
#include "keymap/utf8.h"

namespace front {

void write_new_file(const std::filesystem::path& path, const std::function<bool(FILE*)>& fill) {
  PartialFile partial(path);
  // fclose also closes the descriptor under the stream, so the stream gets a duplicate and
  // `partial` keeps its own.
  int fd = ::dup(partial.fd());
  FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!file && fd >= 0) ::close(fd);
  bool written = file && fill(file);
  // fclose is tested before `written` so that the stream is closed even when `fill` failed. It
  // also flushes, so a full disk may show only here.
  written = file && ::fclose(file) == 0 && written;
  if (!written) throw std::runtime_error("cannot write " + keymap::quoted(path.string()));
  partial.commit(true);
}

void write_png(const std::filesystem::path& path, const RgbImage& image) {
  std::string why;
  try {
    write_new_file(path, [&](FILE* file) {
      png_image png{};
      png.version = PNG_IMAGE_VERSION;
      png.width = png_uint_32(image.width);
      png.height = png_uint_32(image.height);
      png.format = PNG_FORMAT_RGB;
      bool ok = png_image_write_to_stdio(&png, file, 0, image.rgb.data(), 0, nullptr) != 0;
      // The message lives inside `png`, which is gone by the time the catch block needs it.
      if (!ok) why = png.message;
      png_image_free(&png);
      return ok;
    });
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(why.empty() ? error.what() : std::string(error.what()) + ": " + why);
  }
}

std::vector<std::string> text_lines(const pc::Screen& screen) {
  std::vector<std::string> lines;
  TextScreen text(screen);
  for (int row = 0; row < text.rows(); ++row) {
    std::string line;
    for (int column = 0; column < text.columns(); ++column) {
      keymap::append_utf8(line, keymap::cp437_as_text(text.cell(column, row).character));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void write_shot(const std::filesystem::path& dir, const std::string& name,
                const pc::Screen& screen) {
  write_png(dir / (name + ".png"), render_screen(screen));
  if (screen.mode != pc::Screen::Mode::Text) return;
  write_new_file(dir / (name + ".txt"), [&](FILE* file) {
    for (const std::string& line : text_lines(screen)) {
      if (::fputs(line.c_str(), file) < 0 || ::fputc('\n', file) < 0) return false;
    }
    return true;
  });
}

bool valid_shot_name(const std::string& name) {
  // Refusing a leading dot also rules out "." and "..", and '/' is not among the characters
  // accepted below.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    bool letter_or_digit =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace front
