// The viewers on a 1280x1024 picture in a fresh PC (boot, decode, draw) beside
// libpng decoding the same file, and for the encrypted form beside libpng
// plus OpenSSL's AES-128-CBC over its image data. Ratios are printed as the
// counters of the viewer benchmarks' "x_libpng" column.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <png.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "kwem/aes.h"
#include "kwem/memman.h"
#include "kwem/png.h"
#include "kwem/tools.h"
#include "kwem/vesa.h"
#include "kwem/xdos.h"
#include "kwem/zlib.h"
#include "pc/pc.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWidth = 1280, kHeight = 1024;
constexpr std::string_view kFileName{"a:\\kwem\\flag_M7c.png\0", 21};

void append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// A picture with gradients, flat areas and noise, as libpng's adaptive
// filtering writes it.
Bytes picture() {
  Bytes rgba(size_t(kWidth) * kHeight * 4);
  uint32_t s = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      s = s * 1664525u + 1013904223u;
      uint8_t* p = &rgba[(size_t(y) * kWidth + size_t(x)) * 4];
      bool flat = (x / 160 + y / 128) % 2 == 0;
      p[0] = flat ? 200 : uint8_t(x + (s >> 29));
      p[1] = flat ? 30 : uint8_t(y / 2 + (s >> 28));
      p[2] = uint8_t((x * y) >> 10);
      p[3] = 255;
    }
  }
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kHeight; ++y) png_write_row(png, &rgba[size_t(y) * kWidth * 4]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

struct Sealed {
  Bytes file;
  Bytes cipher;
  std::array<uint8_t, 32> key_material;
  uint8_t aes_key[16];
};

// The same picture with its image data as EDAT chunks.
Sealed seal(const Bytes& plain_file) {
  Sealed s;
  for (size_t i = 0; i < 32; ++i) s.key_material[i] = uint8_t(i * 13 + 1);
  for (size_t i = 0; i < 16; ++i) s.aes_key[i] = s.key_material[16 + (i / 4) * 4 + 3 - i % 4];
  Bytes head(plain_file.begin(), plain_file.begin() + 33), data;
  for (size_t at = 33; at + 12 <= plain_file.size();) {
    uint32_t len = get32(&plain_file[at]);
    if (std::memcmp(&plain_file[at + 4], "IDAT", 4) == 0) {
      data.insert(data.end(), plain_file.begin() + long(at + 8), plain_file.begin() + long(at + 8 + len));
    }
    at += 12 + len;
  }
  data.resize((data.size() + 15) / 16 * 16);
  s.cipher.resize(data.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, s.aes_key, s.key_material.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, s.cipher.data(), &n, data.data(), int(data.size()));
  EVP_CIPHER_CTX_free(ctx);
  s.file = head;
  auto put = [&](const char* type, const uint8_t* d, size_t len) {
    for (int sh = 24; sh >= 0; sh -= 8) s.file.push_back(uint8_t(len >> sh));
    size_t t = s.file.size();
    s.file.insert(s.file.end(), type, type + 4);
    s.file.insert(s.file.end(), d, d + len);
    uint32_t crc = uint32_t(crc32(0, &s.file[t], uInt(4 + len)));
    for (int sh = 24; sh >= 0; sh -= 8) s.file.push_back(uint8_t(crc >> sh));
  };
  for (size_t at = 0; at < s.cipher.size(); at += 8192) {
    put("EDAT", &s.cipher[at], std::min<size_t>(8192, s.cipher.size() - at));
  }
  put("IEND", nullptr, 0);
  return s;
}

struct Reader {
  const Bytes* file;
  size_t at;
};
void read_from(png_structp png, png_bytep data, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  std::memcpy(data, r->file->data() + r->at, n);
  r->at += n;
}

void libpng_decode(const Bytes& file, Bytes& rows) {
  Reader r{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &r, read_from);
  png_read_info(png, info);
  png_set_bgr(png);
  for (int y = 0; y < kHeight; ++y) png_read_row(png, &rows[size_t(y) * kWidth * 4], nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

std::filesystem::path drive_with(const Bytes& file, const char* name) {
  auto dir = std::filesystem::temp_directory_path() / (std::string("viewer_bench_") + name + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "kwem");
  std::ofstream(dir / "kwem" / "flag_M7c.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  return dir;
}

void run_viewer(const std::filesystem::path& drive, const std::array<uint8_t, 32>* key) {
  pc::PcConfig config;
  config.drive_a = drive;
  pc::Pc pc(config);
  pc.run([&] {
    kwem::tools::init();
    kwem::aes::init();
    kwem::memman::init();
    kwem::vesa::init();
    kwem::xdos::init();
    kwem::zlib::init();
    kwem::png::init();
    kwem::memman::StartMemManager();
    if (key) {
      auto k = *key;
      kwem::png::read_extended_png(kwem::xtypes::String(kFileName), k.data());
    } else {
      kwem::png::read_png(kwem::xtypes::String(kFileName));
    }
  });
  benchmark::DoNotOptimize(pc.machine().video().framebuffer().data());
}

template <class F>
double seconds_per_run(F&& f, int runs = 5) {
  f();
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

const Bytes& plain_file() {
  static Bytes file = picture();
  return file;
}
const Sealed& sealed_file() {
  static Sealed s = seal(plain_file());
  return s;
}

void libpng_only(benchmark::State& state) {
  Bytes rows(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) libpng_decode(plain_file(), rows);
}

void openssl_cbc(const Sealed& s, Bytes& out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, s.aes_key, s.key_material.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, out.data(), &n, s.cipher.data(), int(s.cipher.size()));
  EVP_CIPHER_CTX_free(ctx);
}

void plain_viewer(benchmark::State& state) {
  auto drive = drive_with(plain_file(), "plain");
  Bytes rows(size_t(kWidth) * kHeight * 4);
  double peer = seconds_per_run([&] { libpng_decode(plain_file(), rows); });
  for (auto _ : state) run_viewer(drive, nullptr);
  double ours = seconds_per_run([&] { run_viewer(drive, nullptr); });
  state.counters["x_libpng"] = ours / peer;
  std::filesystem::remove_all(drive);
}

void encrypted_viewer(benchmark::State& state) {
  const Sealed& s = sealed_file();
  auto drive = drive_with(s.file, "sealed");
  Bytes rows(size_t(kWidth) * kHeight * 4), plain(s.cipher.size());
  double peer = seconds_per_run([&] {
    openssl_cbc(s, plain);
    libpng_decode(plain_file(), rows);
  });
  for (auto _ : state) run_viewer(drive, &s.key_material);
  double ours = seconds_per_run([&] { run_viewer(drive, &s.key_material); });
  state.counters["x_libpng"] = ours / peer;
  std::filesystem::remove_all(drive);
}

BENCHMARK(libpng_only)->Unit(benchmark::kMillisecond);
BENCHMARK(plain_viewer)->Unit(benchmark::kMillisecond);
BENCHMARK(encrypted_viewer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
