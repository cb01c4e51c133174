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
#include <png.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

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
#include "bench_png.h"
#include "support/png_chunks.h"
#include "support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench::Bytes;
using test_support::PngChunk;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1280, kHeight = 1024;
constexpr const char* kPassword = "tovrek";
constexpr const char* kValidLogin = "demo\ntovrek\n{shot picture}{Space}";
constexpr const char* kWrongLogin = "demo\nwrong\n{shot picture}{Space}";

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

// A drive A: holding one picture file, and the peers' inputs, made once.
struct Drive {
  explicit Drive(const std::function<Bytes(const fs::path& root)>& make_file) {
    fs::create_directories(root / app::kImageFolder);
    const Bytes extended = make_file(root);
    std::ofstream(root / app::kImageFolder / app::kImageName, std::ios::binary)
        .write(reinterpret_cast<const char*>(extended.data()), std::streamsize(extended.size()));
    key = bench::key_of(kPassword);
    edat = test_support::joined_data(extended, "EDAT");
    plain_png = bench::ordinary_png(extended, test_support::joined_data(extended, "IDAT"));
    Bytes stream(edat.size());
    bench::aes_128_cbc_decrypt(key, edat.data(), edat.size(), stream.data());
    secret_png = bench::ordinary_png(extended, stream);
  }
  test_support::TempFolder folder{"viewer_bench"};
  const fs::path& root = folder.path();
  bench::CbcKey key;
  Bytes edat;        // the encrypted image data as the file holds them
  Bytes plain_png;   // the file's IDAT stream as an ordinary PNG
  Bytes secret_png;  // the decrypted EDAT stream as an ordinary PNG
};

void write_photos(const fs::path& root) {
  bench::write_rgba_png(root / "secret.png", kWidth, kHeight,
                        bench::photo_like(kWidth, kHeight, 12345));
  bench::write_rgba_png(root / "decoy.png", kWidth, kHeight,
                        bench::photo_like(kWidth, kHeight, 777));
}

// 8-bit RGBA lines by libpng: the decoy's file with the secret's image data
// sealed here as EDAT chunks before its IEND.
const Drive& rgba8_drive() {
  static const Drive made([](const fs::path& root) {
    write_photos(root);
    const std::vector<PngChunk> decoy =
        test_support::chunks_of(bench::read_file(root / "decoy.png"));
    const std::vector<PngChunk> sealed = test_support::chunks_of(
        bench::extended_png(bench::read_file(root / "secret.png"), bench::key_of(kPassword)));
    std::vector<PngChunk> chunks(decoy.begin(), decoy.end() - 1);   // all but its IEND
    chunks.insert(chunks.end(), sealed.begin() + 1, sealed.end());  // all after its IHDR
    return test_support::file_of(chunks);
  });
  return made;
}

// The same photos sealed by the built tool: 8-bit RGB.
const Drive& sealed_drive() {
  static const Drive made([](const fs::path& root) {
    write_photos(root);
    std::ofstream(root / "password") << kPassword << '\n';
    const fs::path sealed = root / "sealed.png";
    run_tool({TOVREK_SEAL_TOOL, "--decoy", (root / "decoy.png").string(), "--password-file",
              (root / "password").string(), (root / "secret.png").string(), sealed.string()});
    return bench::read_file(sealed);
  });
  return made;
}

// An Adam7-interlaced 8-bit RGB photo, plain.
const Drive& interlaced_drive() {
  static const Drive made(
      [](const fs::path&) { return interlaced_rgb_png(bench::photo_like(kWidth, kHeight, 777)); });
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
  viewer_beside_peer(state, d, kWrongLogin, bench::libpng_bgr(d.plain_png),
                     [&] { benchmark::DoNotOptimize(bench::libpng_bgr(d.plain_png).data()); });
}

void encrypted(benchmark::State& state, const Drive& d) {
  Bytes stream(d.edat.size());
  viewer_beside_peer(state, d, kValidLogin, bench::libpng_bgr(d.secret_png), [&] {
    bench::aes_128_cbc_decrypt(d.key, d.edat.data(), d.edat.size(), stream.data());
    benchmark::DoNotOptimize(stream.data());
    benchmark::DoNotOptimize(bench::libpng_bgr(d.secret_png).data());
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
