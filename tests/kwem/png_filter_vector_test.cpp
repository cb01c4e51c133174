#include "kwem/png_filter_vector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kwem/png.h"

namespace {

namespace vector = kwem::png::filter::vector;
using Bytes = std::vector<uint8_t>;

// The line as the filters define it, byte by byte: colour k of pixel x comes
// from filtered byte 4x+k and goes to line byte 4x+2-k.
Bytes reference(uint8_t type, const Bytes& data, const Bytes& start, const Bytes* prior,
                int32_t width) {
  Bytes line = start;
  for (int32_t x = 0; x < width; ++x) {
    for (int k = 0; k < 3; ++k) {
      const size_t at = size_t(4 * x + 2 - k);
      const int16_t a = x > 0 ? line[at - 4] : 0;
      const int16_t b = prior ? (*prior)[at] : 0;
      const int16_t c = prior && x > 0 ? (*prior)[at - 4] : 0;
      const int predicted = type == 3 ? (a + b) >> 1 : kwem::png::PaethPredictor(a, b, c);
      line[at] = uint8_t(data[size_t(4 * x + k)] + predicted);
    }
  }
  return line;
}

// Every width from 1 to 70, above the first line and below another, on
// bytes of the whole range and on a few values that make ties and sums past
// 255 common; the fourth byte of each pixel keeps what the line held.
TEST(PngFilterVector, GivesThePortableLineForEveryWidth) {
  struct Filter {
    uint8_t type;
    vector::Rgba8Filter routine;
  };
  const Filter filters[] = {{3, vector::average_rgba8()}, {4, vector::paeth_rgba8()}};
  const std::vector<uint8_t> few = {0, 1, 2, 127, 128, 254, 255};
  std::mt19937 random(42);
  int checked = 0;
  for (const Filter& filter : filters) {
    if (!filter.routine) continue;  // none for this processor
    for (bool whole_range : {true, false}) {
      const auto byte = [&] {
        return whole_range ? uint8_t(random()) : few[random() % few.size()];
      };
      for (int32_t width = 1; width <= 70; ++width) {
        Bytes data(size_t(4 * width)), prior(data.size()), start(data.size());
        for (auto* bytes : {&data, &prior, &start}) {
          for (uint8_t& b : *bytes) b = byte();
        }
        for (const Bytes* above :
             {static_cast<const Bytes*>(nullptr), static_cast<const Bytes*>(&prior)}) {
          Bytes line = start;
          filter.routine(data.data(), line.data(), above ? above->data() : nullptr, width);
          ASSERT_EQ(line, reference(filter.type, data, start, above, width))
              << "filter " << int(filter.type) << " width " << width
              << (above ? "" : " first line");
          ++checked;
        }
      }
    }
  }
  if (checked == 0) GTEST_SKIP() << "this processor runs neither vector filter";
}

}  // namespace
