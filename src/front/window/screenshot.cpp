/*
 * Saves an image as a PNG under a numbered name. write_new_screenshot claims the name by creating
 * the file, then passes the descriptor to write_png_to, which owns it from then on and closes it
 * whether or not the writing succeeds.
 */
#include "front/window/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace front::window {

namespace {

constexpr int kMostScreenshots = 100000;

std::runtime_error cannot_write(const std::filesystem::path& path, const std::string& why) {
  return std::runtime_error("cannot write the screenshot " + path.string() + ": " + why);
}

void write_png_to(int fd, const std::filesystem::path& path, const RgbImage& image) {
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    throw cannot_write(path, "cannot open it");
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGB;
  bool written = png_image_write_to_stdio(&png, file, 0, image.rgb.data(), 0, nullptr);
  std::string why = written ? "" : png.message;
  png_image_free(&png);
  // fclose stands first so that it runs after a failed write too. It flushes the buffer, so a full
  // disk may show only here.
  written = std::fclose(file) == 0 && written;
  if (!written) {
    // Removes the partial file, which would otherwise keep its number taken.
    unlink(path.c_str());
    throw cannot_write(path, why.empty() ? "the disk refused it" : why);
  }
}

}  // namespace

std::filesystem::path write_new_screenshot(const std::filesystem::path& dir,
                                           const RgbImage& image) {
  for (int n = 1; n <= kMostScreenshots; ++n) {
    std::filesystem::path path = dir / ("tovrek-" + std::to_string(n) + ".png");
    // O_EXCL makes the test and the creation one step, so two processes cannot get the same name.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) throw cannot_write(path, std::strerror(errno));
    write_png_to(fd, path, image);
    return path;
  }
  throw cannot_write(dir / "tovrek-N.png", "every name is taken");
}

}  // namespace front::window
