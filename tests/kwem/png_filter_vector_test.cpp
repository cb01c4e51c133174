#include "kwem/png_filter_vector.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kwem/png.h"

namespace {

namespace vector = kwem::png::filter::vector;
using Bytes = std::vector<uint8_t>;

// How a line keeps its pixels: 8-bit RGBA for the screen (colour k of pixel
// x at 4x+2-k, the fourth byte left alone), or `bpp` bytes in file order.
struct Kind {
  std::string name;
  int bpp;        // filtered bytes a pixel
  int colours;    // of them reconstructed
  bool reversed;  // colour k at bpp*x + 2 - k
  // Runs the vector form of filter `type`; false where this processor has none.
  std::function<bool(uint8_t type, const uint8_t*, uint8_t*, const uint8_t*, int32_t width)> run;
};

int predicted(uint8_t type, int16_t a, int16_t b, int16_t c) {
  switch (type) {
    case 1:
      return a;
    case 2:
      return b;
    case 3:
      return (a + b) >> 1;
    default:
      return kwem::png::PaethPredictor(a, b, c);
  }
}

// The line as the filters define it, byte by byte.
Bytes reference(const Kind& kind, uint8_t type, const Bytes& data, const Bytes& start,
                const Bytes* prior, int32_t width) {
  Bytes line = start;
  for (int32_t x = 0; x < width; ++x) {
    for (int k = 0; k < kind.colours; ++k) {
      const size_t at = size_t(kind.bpp * x + (kind.reversed ? 2 - k : k));
      const int16_t a = x > 0 ? line[at - size_t(kind.bpp)] : 0;
      const int16_t b = prior ? (*prior)[at] : 0;
      const int16_t c = prior && x > 0 ? (*prior)[at - size_t(kind.bpp)] : 0;
      line[at] = uint8_t(data[size_t(kind.bpp * x + k)] + predicted(type, a, b, c));
    }
  }
  return line;
}

template <int kBpp>
bool run_general(uint8_t type, const uint8_t* data, uint8_t* line, const uint8_t* prior,
                 int32_t width) {
  const vector::Filter fast = vector::general(type, kBpp);
  if (fast) fast(data, line, prior, kBpp * width);
  return fast != nullptr;
}

bool run_rgba8(uint8_t type, const uint8_t* data, uint8_t* line, const uint8_t* prior,
               int32_t width) {
  const vector::Rgba8Filter fast = vector::rgba8(type);
  if (fast) fast(data, line, prior, width);
  return fast != nullptr;
}

const Kind kKinds[] = {
    {"8-bit RGBA for the screen", 4, 3, true, run_rgba8},
    {"3 bytes a pixel", 3, 3, false, run_general<3>},
    {"4 bytes a pixel", 4, 4, false, run_general<4>},
};

// Every width from 1 to 70, above the first line and below another, on
// bytes of the whole range and on a few values that make ties and sums past
// 255 common; what the line held beside the pixels' colours stays.
TEST(PngFilterVector, GivesThePortableLineForEveryWidth) {
  const std::vector<uint8_t> few = {0, 1, 2, 127, 128, 254, 255};
  std::mt19937 random(42);
  bool any = false;
  for (const Kind& kind : kKinds) {
    for (uint8_t type = 1; type <= 4; ++type) {
      if (Bytes one(4); !kind.run(type, one.data(), one.data(), nullptr, 1)) continue;
      any = true;
      for (bool whole_range : {true, false}) {
        const auto byte = [&] {
          return whole_range ? uint8_t(random()) : few[random() % few.size()];
        };
        for (int32_t width = 1; width <= 70; ++width) {
          Bytes data(size_t(kind.bpp * width)), prior(data.size()), start(data.size());
          for (auto* bytes : {&data, &prior, &start}) {
            for (uint8_t& b : *bytes) b = byte();
          }
          for (const Bytes* above : {static_cast<const Bytes*>(nullptr), &std::as_const(prior)}) {
            Bytes line = start;
            kind.run(type, data.data(), line.data(), above ? above->data() : nullptr, width);
            ASSERT_EQ(line, reference(kind, type, data, start, above, width))
                << kind.name << ", filter " << int(type) << ", width " << width
                << (above ? "" : ", first line");
          }
        }
      }
    }
  }
  if (!any) GTEST_SKIP() << "this processor runs none of the vector filters";
}

}  // namespace
