// The whole headless run of tovrek (boot, typed login, decode, draw, final
// key) on a 1280x1024 picture with a decoy, beside libpng decoding the same
// image data: a wrong password shows the plain (IDAT) picture, the demo
// password the encrypted (EDAT) one, whose peer is libpng plus OpenSSL's
// AES-128-CBC over the same EDAT bytes. The pictures: 8-bit RGBA lines
// written by libpng and sealed here (the form earlier seals wrote), the 8-bit
// RGB photo tovrek-seal writes today, and an Adam7-interlaced RGB photo (plain
// only). Each iteration runs the viewer and then its peer; the counter
// "x_peer" is the viewer's time over the peer's.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <png.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/boot.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1280, kHeight = 1024;
constexpr const char* kPassword = "tovrek";
constexpr const char* kValidLogin = "demo\ntovrek\n{shot picture}{Space}";
constexpr const char* kWrongLogin = "demo\nwrong\n{shot picture}{Space}";
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Gradients, flat areas and noise, so that filtering and inflating do real
// work, as in a photo.
Bytes photo_like(uint32_t seed) {
  Bytes rgba(size_t{kWidth} * kHeight * 4);
  uint32_t s = seed;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      s = s * 1664525u + 1013904223u;
      uint8_t* p = &rgba[(size_t{y} * kWidth + x) * 4];
      const bool flat = (x / 160 + y / 128 + seed) % 2 == 0;
      p[0] = flat ? 200 : uint8_t(x + (s >> 29));
      p[1] = flat ? 30 : uint8_t(y / 2 + (s >> 28));
      p[2] = uint8_t((x * y + seed) >> 10);
      p[3] = 255;
    }
  }
  return rgba;
}

void write_png(const fs::path& path, const Bytes& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    throw std::runtime_error("cannot write " + path.string() + ": " + image.message);
  }
}

// The RGB samples of an RGBA picture as an Adam7-interlaced 8-bit RGB PNG.
Bytes interlaced_rgb_png(const Bytes& rgba) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* file = static_cast<Bytes*>(png_get_io_ptr(p));
        file->insert(file->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_filler(png, 0, PNG_FILLER_AFTER);  // the rows below carry a fourth byte
  std::vector<png_bytep> rows;
  for (uint32_t y = 0; y < kHeight; ++y) {
    rows.push_back(const_cast<png_bytep>(&rgba[size_t{y} * kWidth * 4]));
  }
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

void run_tool(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
      waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("running " + words[0] + " failed");
  }
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void put32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void put_chunk(Bytes& out, const char* type, const uint8_t* data, size_t length) {
  put32(out, uint32_t(length));
  const size_t typed_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + length);
  put32(out, uint32_t(crc32(0, &out[typed_at], uInt(4 + length))));
}

// The data of every chunk of `type`, joined.
Bytes joined(const Bytes& file, const char* type) {
  Bytes data;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = get32(&file[at]);
    if (std::memcmp(&file[at + 4], type, 4) == 0) {
      data.insert(data.end(), file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
    }
    at += 12 + length;
  }
  return data;
}

// An ordinary PNG with the header of `extended` and `stream` as its image data.
Bytes ordinary_png(const Bytes& extended, const Bytes& stream) {
  Bytes file(std::begin(kSignature), std::end(kSignature));
  const Bytes header = joined(extended, "IHDR");
  put_chunk(file, "IHDR", header.data(), header.size());
  put_chunk(file, "IDAT", stream.data(), stream.size());
  put_chunk(file, "IEND", nullptr, 0);
  return file;
}

// The key and initialisation vector of the extended form: SHA-256 of the
// password, bytes 0..15 the vector, 16..31 the key with each group of four
// reversed.
struct CbcKey {
  std::array<uint8_t, 16> key, iv;
};

CbcKey key_of(const std::string& password) {
  std::array<uint8_t, 32> digest{};
  EVP_Digest(password.data(), password.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
  CbcKey k;
  for (size_t i = 0; i < 16; ++i) {
    k.iv[i] = digest[i];
    k.key[i] = digest[16 + (i / 4) * 4 + 3 - i % 4];
  }
  return k;
}

void aes_128_cbc_decrypt(const CbcKey& k, const Bytes& cipher, Bytes& plain) {
  plain.resize(cipher.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int length = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k.key.data(), k.iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, plain.data(), &length, cipher.data(), int(cipher.size()));
  EVP_CIPHER_CTX_free(ctx);
}

// libpng's decode of `file` as blue, green, red bytes.
Bytes libpng_bgr(const Bytes& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Bytes bgr;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    image.format = PNG_FORMAT_BGR;
    bgr.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bgr.data(), 0, nullptr)) bgr.clear();
  }
  png_image_free(&image);
  return bgr;
}

// The data as chunks of `type` of at most 8192 bytes, as the viewer reads them.
void put_chunks(Bytes& out, const char* type, const Bytes& data) {
  for (size_t at = 0; at < data.size(); at += 8192) {
    put_chunk(out, type, &data[at], std::min<size_t>(8192, data.size() - at));
  }
}

void aes_128_cbc_encrypt(const CbcKey& k, Bytes plain, Bytes& cipher) {
  plain.resize((plain.size() + 15) / 16 * 16, 0);
  cipher.resize(plain.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int length = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k.key.data(), k.iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, cipher.data(), &length, plain.data(), int(plain.size()));
  EVP_CIPHER_CTX_free(ctx);
}

// A drive A: holding one picture file, and the peers' inputs, made once.
struct Drive {
  explicit Drive(const std::function<Bytes(const fs::path& root)>& make_file) {
    std::string pattern = (fs::temp_directory_path() / "viewer_bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    root = pattern;
    fs::create_directories(root / app::kImageFolder);
    const Bytes extended = make_file(root);
    std::ofstream(root / app::kImageFolder / app::kImageName, std::ios::binary)
        .write(reinterpret_cast<const char*>(extended.data()), std::streamsize(extended.size()));
    key = key_of(kPassword);
    edat = joined(extended, "EDAT");
    plain_png = ordinary_png(extended, joined(extended, "IDAT"));
    Bytes stream;
    aes_128_cbc_decrypt(key, edat, stream);
    secret_png = ordinary_png(extended, stream);
  }
  ~Drive() { fs::remove_all(root); }

  fs::path root;
  CbcKey key;
  Bytes edat;        // the encrypted image data as the file holds them
  Bytes plain_png;   // the file's IDAT stream as an ordinary PNG
  Bytes secret_png;  // the decrypted EDAT stream as an ordinary PNG
};

// 8-bit RGBA lines by libpng, the decoy's plain and the secret's sealed here.
const Drive& rgba8_drive() {
  static const Drive made([](const fs::path& root) {
    write_png(root / "secret.png", photo_like(12345));
    write_png(root / "decoy.png", photo_like(777));
    const Bytes secret = read_file(root / "secret.png");
    Bytes file(std::begin(kSignature), std::end(kSignature));
    const Bytes header = joined(secret, "IHDR");
    put_chunk(file, "IHDR", header.data(), header.size());
    put_chunks(file, "IDAT", joined(read_file(root / "decoy.png"), "IDAT"));
    Bytes edat;
    aes_128_cbc_encrypt(key_of(kPassword), joined(secret, "IDAT"), edat);
    put_chunks(file, "EDAT", edat);
    put_chunk(file, "IEND", nullptr, 0);
    return file;
  });
  return made;
}

// The same photos sealed by the built tool: 8-bit RGB.
const Drive& sealed_drive() {
  static const Drive made([](const fs::path& root) {
    write_png(root / "secret.png", photo_like(12345));
    write_png(root / "decoy.png", photo_like(777));
    std::ofstream(root / "password") << kPassword << '\n';
    const fs::path sealed = root / "sealed.png";
    run_tool({TOVREK_SEAL_TOOL, "--decoy", (root / "decoy.png").string(), "--password-file",
              (root / "password").string(), (root / "secret.png").string(), sealed.string()});
    return read_file(sealed);
  });
  return made;
}

// An Adam7-interlaced 8-bit RGB photo, plain.
const Drive& interlaced_drive() {
  static const Drive made([](const fs::path&) { return interlaced_rgb_png(photo_like(777)); });
  return made;
}

// One run of tovrek; the picture shot goes to `on_shot` when given.
int run_tovrek(const Drive& drive, const front::KeyScript& keys,
               front::HeadlessConsole::ShotObserver on_shot = {}) {
  app::BootOptions options;
  options.front = app::FrontKind::Headless;
  options.drive_a = drive.root;
  options.keys = keys;
  options.on_shot = std::move(on_shot);
  return app::boot_and_run(options).exit_code;
}

// Whether the run ends normally with `expected` on the screen at its stride.
bool shows(const Drive& drive, const front::KeyScript& keys, const Bytes& expected) {
  bool same = false;
  const int exit_code =
      run_tovrek(drive, keys, [&](const std::string& name, const pc::Screen& screen) {
        if (name != "picture" || screen.mode != pc::Screen::Mode::Graphics) return;
        same = expected.size() == size_t{kWidth} * kHeight * 3;
        for (uint32_t y = 0; same && y < kHeight; ++y) {
          same = std::memcmp(&screen.pixels[size_t(y) * size_t(screen.bytes_per_line)],
                             &expected[size_t{y} * kWidth * 3], size_t{kWidth} * 3) == 0;
        }
      });
  return exit_code == 0 && same;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class Peer>
void viewer_beside_peer(benchmark::State& state, const Drive& drive, const char* login,
                        const Bytes& expected, Peer&& peer) {
  const front::KeyScript keys = front::parse_key_script(login);
  if (!shows(drive, keys, expected)) {
    state.SkipWithError("the viewer does not show libpng's decode of the picture");
    return;
  }
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(run_tovrek(drive, keys));
    const double run = seconds_since(start);
    state.SetIterationTime(run);
    ours += run;
    const Clock::time_point peer_start = Clock::now();
    peer();
    theirs += seconds_since(peer_start);
  }
  state.counters["peer_ms"] = benchmark::Counter(theirs * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["x_peer"] = ours / theirs;
}

void plain(benchmark::State& state, const Drive& d) {
  viewer_beside_peer(state, d, kWrongLogin, libpng_bgr(d.plain_png),
                     [&] { benchmark::DoNotOptimize(libpng_bgr(d.plain_png).data()); });
}

void encrypted(benchmark::State& state, const Drive& d) {
  Bytes stream;
  viewer_beside_peer(state, d, kValidLogin, libpng_bgr(d.secret_png), [&] {
    aes_128_cbc_decrypt(d.key, d.edat, stream);
    benchmark::DoNotOptimize(stream.data());
    benchmark::DoNotOptimize(libpng_bgr(d.secret_png).data());
  });
}

void plain_picture(benchmark::State& state) { plain(state, rgba8_drive()); }
void encrypted_picture(benchmark::State& state) { encrypted(state, rgba8_drive()); }
void plain_rgb_photo(benchmark::State& state) { plain(state, sealed_drive()); }
void encrypted_rgb_photo(benchmark::State& state) { encrypted(state, sealed_drive()); }
void plain_interlaced_photo(benchmark::State& state) { plain(state, interlaced_drive()); }

BENCHMARK(plain_picture)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(encrypted_picture)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(plain_rgb_photo)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(encrypted_rgb_photo)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(plain_interlaced_photo)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
