#include "kwem/bgr_swizzle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

namespace swizzle = kwem::png::swizzle;
using Bytes = std::vector<uint8_t>;

struct Kind {
  std::string name;
  swizzle::Layout layout;
};

// Every kind of pixel the viewers turn into blue, green, red themselves.
const Kind kKinds[] = {
    {"grey 8", {1, 0, 0, 0}},        {"grey 16, grey-alpha 8", {2, 0, 0, 0}},
    {"RGB 8", {3, 0, 1, 2}},         {"RGBA 8", {4, 0, 1, 2}},
    {"grey-alpha 16", {4, 0, 0, 0}}, {"RGB 16", {6, 0, 2, 4}},
    {"RGBA 16", {8, 0, 2, 4}},       {"RGBA 8 reconstructed for the screen", {4, 2, 1, 0}},
};

// The vector swizzle against the portable one: exactly the same bytes, none
// written past the line's screen bytes. The input holds exactly the line's
// pixels, so that AddressSanitizer sees any read beyond them.
TEST(BgrSwizzle, VectorFormGivesThePortableBytesForEveryWidth) {
  constexpr uint8_t kGuard = 0xA5;
  std::mt19937 random(7);
  for (const Kind& kind : kKinds) {
    const swizzle::ToBgr to_bgr(kind.layout);
    for (int32_t width = 1; width <= 70; ++width) {
      SCOPED_TRACE(kind.name + ", width " + std::to_string(width));
      Bytes line(size_t(width * kind.layout.stride));
      for (uint8_t& byte : line) byte = uint8_t(random());
      Bytes fast(size_t(3 * width) + 16, kGuard), portable(fast.size(), kGuard);
      to_bgr(line.data(), width, fast.data());
      to_bgr.portable(line.data(), width, portable.data());
      ASSERT_EQ(fast, portable);
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* pixel = &line[size_t(x * kind.layout.stride)];
        ASSERT_EQ(portable[size_t(3 * x)], pixel[kind.layout.blue]);
        ASSERT_EQ(portable[size_t(3 * x + 1)], pixel[kind.layout.green]);
        ASSERT_EQ(portable[size_t(3 * x + 2)], pixel[kind.layout.red]);
      }
      for (size_t i = size_t(3 * width); i < fast.size(); ++i) ASSERT_EQ(fast[i], kGuard);
    }
  }
}

}  // namespace
