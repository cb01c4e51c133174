// Inflating the image data of the five photographs (see bench::debian_photos)
// as the service does it, a filtered line of output a call from 8192-byte
// pieces of input: the service's inflater against zlib's inflate and ISA-L's
// streaming isal_inflate fed the same way, and libdeflate, which has no
// streaming interface, inflating the whole stream into one buffer at once.
// The argument is the photo; ISA-L and libdeflate are left out where their
// libraries were missing at build time.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#if TOVREK_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif
#if TOVREK_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "bench_png.h"
#include "pc/inflater.h"
#include "support/png_chunks.h"
#include "support/temp_folder.h"

namespace {

constexpr size_t kPiece = 8192;

struct Stream {
  std::string name;
  bench::Bytes z;       // the zlib stream
  size_t line = 0;      // a filtered line: filter type byte and 8-bit RGB
  size_t inflated = 0;  // all lines
};

const std::vector<Stream>& streams() {
  static const auto all = [] {
    std::vector<Stream> found;
    const test_support::TempFolder dir("inflate_bench");
    for (const bench::Photo& photo : bench::debian_photos(dir.path())) {
      const bench::Bytes file = bench::read_file(photo.file);
      const bench::Bytes ihdr = test_support::joined_data(file, "IHDR");
      const size_t width = test_support::big_endian32(&ihdr[0]);
      const size_t height = test_support::big_endian32(&ihdr[4]);
      found.push_back({photo.name, test_support::joined_data(file, "IDAT"), 3 * width + 1,
                       (3 * width + 1) * height});
    }
    return found;
  }();
  return all;
}

// The photo of the benchmark's argument, or null (with the reason given)
// when there is none.
const Stream* photo_of(benchmark::State& state) {
  const auto& all = streams();
  if (all.empty()) {
    state.SkipWithError(("needs " + bench::debian_photos_missing()).c_str());
    return nullptr;
  }
  const Stream& s = all[size_t(state.range(0))];
  state.SetLabel(s.name);
  return &s;
}

void processed(benchmark::State& state, const Stream& s) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.inflated));
}

void BM_Inflater(benchmark::State& state) {
  const Stream* s = photo_of(state);
  if (!s) return;
  bench::Bytes line(s->line);
  for (auto _ : state) {
    pc::Inflater inflater;
    for (size_t pos = 0; !inflater.finished();) {
      const auto progress =
          inflater.run({s->z.data() + pos, std::min(kPiece, s->z.size() - pos)}, line);
      pos += progress.taken;
      benchmark::DoNotOptimize(line.data());
      if (progress.taken == 0 && progress.produced == 0) break;
    }
  }
  processed(state, *s);
}

void BM_Zlib(benchmark::State& state) {
  const Stream* s = photo_of(state);
  if (!s) return;
  bench::Bytes line(s->line);
  for (auto _ : state) {
    z_stream strm{};
    inflateInit(&strm);
    inflateValidate(&strm, 0);
    for (size_t pos = 0; pos < s->z.size();) {
      const size_t offered = std::min(kPiece, s->z.size() - pos);
      strm.next_in = const_cast<Bytef*>(s->z.data() + pos);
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
  processed(state, *s);
}

#if TOVREK_HAVE_ISAL
void BM_Isal(benchmark::State& state) {
  const Stream* s = photo_of(state);
  if (!s) return;
  bench::Bytes line(s->line);
  for (auto _ : state) {
    inflate_state strm;
    isal_inflate_init(&strm);
    strm.crc_flag = ISAL_ZLIB;
    size_t pos = 0, out = 0;
    while (out < s->inflated) {
      const size_t offered = std::min(kPiece, s->z.size() - pos);
      strm.next_in = const_cast<uint8_t*>(s->z.data() + pos);
      strm.avail_in = uint32_t(offered);
      strm.next_out = line.data();
      strm.avail_out = uint32_t(line.size());
      if (isal_inflate(&strm) != ISAL_DECOMP_OK) break;
      pos += offered - strm.avail_in;
      const size_t produced = line.size() - strm.avail_out;
      out += produced;
      benchmark::DoNotOptimize(line.data());
      if (produced == 0 && offered == strm.avail_in) break;
    }
  }
  processed(state, *s);
}
#endif

#if TOVREK_HAVE_LIBDEFLATE
void BM_Libdeflate(benchmark::State& state) {
  const Stream* s = photo_of(state);
  if (!s) return;
  bench::Bytes whole(s->inflated);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t out = 0;
    libdeflate_zlib_decompress(d, s->z.data(), s->z.size(), whole.data(), whole.size(), &out);
    benchmark::DoNotOptimize(whole.data());
  }
  libdeflate_free_decompressor(d);
  processed(state, *s);
}
#endif

void photos(benchmark::internal::Benchmark* b) {
  b->ArgName("photo")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Inflater)->Apply(photos);
BENCHMARK(BM_Zlib)->Apply(photos);
#if TOVREK_HAVE_ISAL
BENCHMARK(BM_Isal)->Apply(photos);
#endif
#if TOVREK_HAVE_LIBDEFLATE
BENCHMARK(BM_Libdeflate)->Apply(photos);
#endif

}  // namespace

BENCHMARK_MAIN();
