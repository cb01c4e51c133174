// The line filters on 1280-pixel lines of random data: the 8-bit RGBA
// routines the viewer chooses on this processor, the general ones (file
// order) at 3 and 4 bytes a pixel, and the portable Paeth.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kwem/png_filter.h"

namespace {

namespace filter = kwem::png::filter;
constexpr int32_t kWidth = 1280;

struct Lines {
  std::vector<uint8_t> data, prior, line;
  Lines() : data(4 * kWidth), prior(4 * kWidth), line(4 * kWidth) {
    std::mt19937 random(5);
    for (auto* bytes : {&data, &prior}) {
      for (uint8_t& b : *bytes) b = uint8_t(random());
    }
  }
};

template <typename Run>
void lines(benchmark::State& state, Run run) {
  Lines l;
  for (auto _ : state) {
    run(l);
    benchmark::DoNotOptimize(l.line.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 4 * kWidth);
}

void BM_Rgba8(benchmark::State& state) {
  const auto type = uint8_t(state.range(0));
  lines(state, [&](Lines& l) {
    filter::unfilter_rgba8(type, l.data.data(), l.line.data(), l.prior.data(), kWidth);
  });
}
BENCHMARK(BM_Rgba8)->ArgName("type")->DenseRange(1, 4);

void BM_General(benchmark::State& state) {
  const auto type = uint8_t(state.range(0));
  const int bpp = int(state.range(1));
  lines(state, [&](Lines& l) {
    filter::unfilter(type, l.data.data(), l.line.data(), l.prior.data(), bpp * kWidth, bpp);
  });
}
BENCHMARK(BM_General)->ArgNames({"type", "bpp"})->ArgsProduct({{1, 2, 3, 4}, {3, 4}});

void BM_PaethRgba8Portable(benchmark::State& state) {
  lines(state, [](Lines& l) {
    filter::paeth_rgba8_portable(l.data.data(), l.line.data(), l.prior.data(), kWidth);
  });
}
BENCHMARK(BM_PaethRgba8Portable);

}  // namespace

BENCHMARK_MAIN();
