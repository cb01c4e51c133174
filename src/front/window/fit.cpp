/*
 * Computes the centred rectangle for a picture; an empty picture or area gives an empty one.
 */
#include "front/window/fit.h"

#include <algorithm>

namespace front::window {

Rect fit_picture(int width, int height, int area_width, int area_height) {
  if (width <= 0 || height <= 0 || area_width <= 0 || area_height <= 0) return {};
  int whole = std::min(area_width / width, area_height / height);
  int w = width * whole;
  int h = height * whole;
  // Not even 1x fits: 640x400 in 320x300 scales by 0.5 to 320x200 at (0, 50).
  if (whole == 0) {
    double scale = std::min(double(area_width) / width, double(area_height) / height);
    w = std::max(1, int(width * scale + 0.5));
    h = std::max(1, int(height * scale + 0.5));
  }
  return {(area_width - w) / 2, (area_height - h) / 2, w, h};
}

}  // namespace front::window
