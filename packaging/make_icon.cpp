// Draws tovrek's application icon: a picture (sky over green hills) with a
// padlock in front, at the size given. Usage: tovrek-make-icon SIZE OUT.png
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Rgba {
  double r, g, b, a;
};

// Coverage of a pixel from its signed distance to a shape's edge (negative
// inside), with one pixel of soft edge.
double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

double rounded_box(double x, double y, double cx, double cy, double hw, double hh, double radius) {
  const double qx = std::abs(x - cx) - hw + radius;
  const double qy = std::abs(y - cy) - hh + radius;
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

Rgba over(Rgba top, double cover, Rgba below) {
  const double a = top.a * cover;
  const double out_a = a + below.a * (1 - a);
  if (out_a <= 0) return {0, 0, 0, 0};
  auto blend = [&](double t, double b) { return (t * a + b * below.a * (1 - a)) / out_a; };
  return {blend(top.r, below.r), blend(top.g, below.g), blend(top.b, below.b), out_a};
}

// The icon at unit coordinates: u, v in [0, 1], one pixel is `px` of them.
Rgba icon_at(double u, double v, double px) {
  Rgba color{0, 0, 0, 0};
  const double frame = rounded_box(u, v, 0.5, 0.5, 0.46, 0.40, 0.06) / px;
  const Rgba sky{70 + 120 * v, 140 + 80 * v, 230, 1};
  color = over(sky, coverage(frame), color);
  const double hill = (v - (0.68 + 0.07 * std::sin(u * 7.0))) / px;
  if (frame < 0) color = over({60, 150, 70, 1}, coverage(-hill) * coverage(frame), color);
  color = over({40, 40, 48, 1}, coverage(std::abs(frame) - 0.02 / px), color);
  // The padlock: a shackle ring above a body.
  const double ring = (std::abs(std::hypot(u - 0.66, v - 0.56) - 0.09) - 0.025) / px;
  if (v < 0.62) color = over({200, 200, 210, 1}, coverage(ring), color);
  const double body = rounded_box(u, v, 0.66, 0.72, 0.14, 0.11, 0.03) / px;
  color = over({230, 180, 40, 1}, coverage(body), color);
  const double hole = (std::hypot(u - 0.66, v - 0.70) - 0.025) / px;
  color = over({60, 40, 10, 1}, coverage(hole), color);
  return color;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tovrek-make-icon SIZE OUT.png\n");
    return 2;
  }
  const int size = std::atoi(argv[1]);
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "tovrek-make-icon: SIZE must be 16 to 1024\n");
    return 2;
  }
  std::vector<uint8_t> pixels(size_t(4) * size * size);
  const double px = 1.0 / size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const Rgba c = icon_at((x + 0.5) * px, (y + 0.5) * px, px);
      uint8_t* p = &pixels[4 * (size_t(y) * size + x)];
      p[0] = uint8_t(std::clamp(c.r, 0.0, 255.0));
      p[1] = uint8_t(std::clamp(c.g, 0.0, 255.0));
      p[2] = uint8_t(std::clamp(c.b, 0.0, 255.0));
      p[3] = uint8_t(std::clamp(c.a * 255.0, 0.0, 255.0));
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = size;
  image.height = size;
  image.format = PNG_FORMAT_RGBA;
  const bool ok = png_image_write_to_file(&image, argv[2], 0, pixels.data(), 0, nullptr) != 0;
  if (!ok) std::fprintf(stderr, "tovrek-make-icon: cannot write the icon: %s\n", image.message);
  png_image_free(&image);
  return ok ? 0 : 1;
}
