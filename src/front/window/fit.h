#pragma once

namespace front::window {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// Where a picture of `width` x `height` goes in an area of the given size:
// centred, aspect kept, enlarged by a whole factor where at least 1x fits
// (crisp pixels), else shrunk to fit.
Rect fit_picture(int width, int height, int area_width, int area_height);

}  // namespace front::window
