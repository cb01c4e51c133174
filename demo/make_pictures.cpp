// Draws the two pictures of the bundled demo drive: the secret one (a flag
// waving in front of a sky) and the decoy (a grey pattern under a "no entry"
// sign, for a login that failed). Usage: tovrek-demo-pictures SECRET DECOY
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

// Channels run on a 0 to 255 scale and stay unrounded until Picture::set stores them.
struct Color {
  double r, g, b;
};

Color mix(Color a, Color b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Color scale(Color c, double f) { return {c.r * f, c.g * f, c.b * f}; }

// Coverage of a pixel by a shape from its signed distance to the edge
// (negative inside): one pixel of soft edge.
double coverage(double signed_distance) { return std::clamp(0.5 - signed_distance, 0.0, 1.0); }

class Picture {
 public:
  Picture() : pixels_(4 * kWidth * kHeight) {}
  void set(int x, int y, Color c) {
    uint8_t* p = &pixels_[4 * (static_cast<size_t>(y) * kWidth + x)];
    // Clamped before the cast, because converting a double outside uint8_t's range is undefined;
    // the fraction is cut off, not rounded.
    p[0] = static_cast<uint8_t>(std::clamp(c.r, 0.0, 255.0));
    p[1] = static_cast<uint8_t>(std::clamp(c.g, 0.0, 255.0));
    p[2] = static_cast<uint8_t>(std::clamp(c.b, 0.0, 255.0));
    p[3] = 255;
  }
  bool write(const char* path) const {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGBA;
    // The row stride of 0 tells libpng that the rows are packed without gaps, as set lays them
    // out.
    const bool ok = png_image_write_to_file(&image, path, 0, pixels_.data(), 0, nullptr) != 0;
    if (!ok) {
      std::fprintf(stderr, "tovrek-demo-pictures: cannot write %s: %s\n", path, image.message);
    }
    png_image_free(&image);
    return ok;
  }

 private:
  std::vector<uint8_t> pixels_;
};

// Signed distance to the edge of a five-pointed emblem, in polar form.
double emblem_distance(double dx, double dy, double radius) {
  // Zero points straight up and angles grow clockwise, since y grows downwards.
  const double angle = std::atan2(dx, -dy);
  const double sector = 2 * std::numbers::pi / 5;
  // Adding a full turn keeps fmod's result from going negative. The value is 0 in the middle of a
  // sector, where a tip lies, and sector / 2 at its borders: with radius 150 the edge goes from
  // 150 down to 63.
  const double a = std::fabs(std::fmod(angle + 2 * std::numbers::pi, sector) - sector / 2);
  const double inner = radius * 0.42;
  const double edge = inner + (radius - inner) * (1 - a / (sector / 2));
  return std::hypot(dx, dy) - edge;
}

Color sky(int x, int y) {
  const Color top{40, 90, 170};
  const Color horizon{200, 225, 245};
  return mix(mix(top, horizon, y / double(kHeight)), Color{255, 240, 220},
             x / double(kWidth) * 0.25);
}

Color flag_cloth(double u, double v) {
  const Color bands[] = {{0, 105, 125}, {240, 190, 60}, {170, 30, 55}};
  // The clamp matters at the lower edge: v = 1 would give band 3, and soft-edge pixels reach
  // slightly past it.
  const int band = std::clamp(static_cast<int>(v * 3), 0, 2);
  Color c = bands[band];
  // A light gradient across the cloth, brighter towards the pole.
  c = mix(c, scale(c, 0.75), u);
  // Back to pixels, so that the emblem is not stretched: 1040 and 700 must stay equal to
  // draw_secret's kRight - kLeft and kFlagHeight. The centre lies at u = 0.25, v = 0.5.
  const double emblem = emblem_distance(u * 1040 - 260, v * 700 - 350, 150);
  c = mix(c, Color{250, 250, 245}, coverage(emblem));
  return c;
}

void draw_secret(Picture& picture) {
  constexpr double kLeft = 150, kRight = 1190, kTop = 160, kFlagHeight = 700;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      Color c = sky(x, y);
      const double u = (x - kLeft) / (kRight - kLeft);
      const double phase = u * 3 * std::numbers::pi;
      // The factor u pins the cloth at the pole and lets the swing grow away from it: at u = 5/6
      // the sine is 1 and the shift about 23 pixels.
      const double wave = 28 * std::sin(phase) * u;
      const double v = (y - kTop - wave) / kFlagHeight;
      // The largest of the four edge distances is negative only inside all of them; v is scaled
      // back because coverage works in pixels.
      const double inside =
          coverage(std::max({kLeft - x, x - kRight, -v * kFlagHeight, (v - 1) * kFlagHeight}));
      if (inside > 0) {
        const double shade = 0.88 + 0.12 * std::cos(phase);
        c = mix(c, scale(flag_cloth(u, v), shade), inside);
      }
      const double pole = std::fabs(x - (kLeft - 12)) - 10;
      if (y > kTop - 30) {
        c = mix(c, mix(Color{120, 110, 100}, Color{230, 225, 215}, (x - kLeft + 22) / 20),
                coverage(pole));
      }
      // Drawn last to cover the pole's top: the knob reaches down to y = 140, while the pole
      // starts at 131.
      const double knob = std::hypot(x - (kLeft - 12), y - (kTop - 36)) - 16;
      c = mix(c, Color{215, 175, 70}, coverage(knob));
      picture.set(x, y, c);
    }
  }
}

void draw_decoy(Picture& picture) {
  constexpr double kCx = kWidth / 2.0, kCy = kHeight / 2.0, kRadius = 300, kRing = 48;
  const double diagonal = std::numbers::sqrt2 / 2;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool stripe = ((x + y) / 40) % 2 == 0;
      Color c = stripe ? Color{150, 150, 155} : Color{125, 125, 130};
      c = scale(c, 1.0 - 0.35 * std::hypot(x - kCx, y - kCy) / std::hypot(kCx, kCy));
      const double dx = x - kCx;
      const double dy = y - kCy;
      // The centre line lies at 300 - 24 = 276, so the ring covers radii 252 to 300.
      const double ring = std::fabs(std::hypot(dx, dy) - kRadius + kRing / 2) - kRing / 2;
      const double bar = std::max(std::fabs((dx - dy) * diagonal) - kRing / 2,
                                  std::hypot(dx, dy) - kRadius + kRing / 2);
      const Color red = mix(Color{205, 35, 40}, Color{140, 15, 25}, (dy + kRadius) / (2 * kRadius));
      // The minimum joins ring and bar into one shape, blended once, so their overlap shows no
      // seam.
      c = mix(c, red, coverage(std::min(ring, bar)));
      picture.set(x, y, c);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tovrek-demo-pictures SECRET DECOY\n");
    return 2;
  }
  Picture secret;
  draw_secret(secret);
  Picture decoy;
  draw_decoy(decoy);
  return secret.write(argv[1]) && decoy.write(argv[2]) ? 0 : 1;
}
