#pragma once
#include <filesystem>

#include "front/render.h"

namespace front::window {

// Writes `image` as DIR/tovrek-N.png, N the first number not taken, as a
// new file of mode 0600 that is never written through a symbolic link.
// Returns its path. Throws std::runtime_error.
std::filesystem::path write_new_screenshot(const std::filesystem::path& dir, const RgbImage& image);

}  // namespace front::window
