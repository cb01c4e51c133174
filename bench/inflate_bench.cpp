// Inflating a 1280 x 1024 RGBA picture's image data as the service does it,
// a filtered line of output a call from 8192-byte pieces of input: the
// service's inflater against zlib's inflate fed the same way.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "bench_png.h"
#include "pc/inflater.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 1024;
constexpr size_t kLine = 4 * kWidth + 1, kPiece = 8192;

// The image data of the synthetic picture, as libpng's writer filters it
// (mostly Paeth) or with every line Paeth.
const bench::Bytes& stream(bool all_paeth) {
  static const auto streams = [] {
    const auto dir = std::filesystem::temp_directory_path();
    const auto plain = dir / ("inflate_bench-" + std::to_string(getpid()) + ".png");
    const auto paeth = dir / ("inflate_bench-paeth-" + std::to_string(getpid()) + ".png");
    bench::write_rgba_png(plain, kWidth, kHeight, bench::photo_like(kWidth, kHeight, 12345));
    bench::write_all_paeth(plain, paeth);
    std::array<bench::Bytes, 2> both{bench::joined(bench::read_file(plain), "IDAT"),
                                     bench::joined(bench::read_file(paeth), "IDAT")};
    std::filesystem::remove(plain);
    std::filesystem::remove(paeth);
    return both;
  }();
  return streams[all_paeth];
}

void BM_Inflater(benchmark::State& state) {
  const bench::Bytes& z = stream(state.range(0));
  bench::Bytes line(kLine);
  for (auto _ : state) {
    pc::Inflater inflater;
    for (size_t pos = 0; !inflater.finished();) {
      const auto progress = inflater.run({z.data() + pos, std::min(kPiece, z.size() - pos)}, line);
      pos += progress.taken;
      benchmark::DoNotOptimize(line.data());
      if (progress.taken == 0 && progress.produced == 0) break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLine * kHeight));
}
BENCHMARK(BM_Inflater)->ArgName("all_paeth")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_Zlib(benchmark::State& state) {
  const bench::Bytes& z = stream(state.range(0));
  bench::Bytes line(kLine);
  for (auto _ : state) {
    z_stream strm{};
    inflateInit(&strm);
    inflateValidate(&strm, 0);
    for (size_t pos = 0; pos < z.size();) {
      const size_t offered = std::min(kPiece, z.size() - pos);
      strm.next_in = const_cast<Bytef*>(z.data() + pos);
      strm.avail_in = uInt(offered);
      strm.next_out = line.data();
      strm.avail_out = uInt(line.size());
      const int rc = inflate(&strm, Z_NO_FLUSH);
      pos += offered - strm.avail_in;
      benchmark::DoNotOptimize(line.data());
      if (rc != Z_OK) break;
    }
    inflateEnd(&strm);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLine * kHeight));
}
BENCHMARK(BM_Zlib)->ArgName("all_paeth")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
