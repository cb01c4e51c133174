// The whole headless run of tovrek (boot, typed login, decode, draw, final
// key) on a 1280x1024 picture sealed by tovrek-seal with a decoy, beside
// libpng decoding the same image data: a wrong password shows the plain
// (IDAT) picture, the demo password the encrypted (EDAT) one, whose peer is
// libpng plus OpenSSL's AES-128-CBC over the same EDAT bytes. Each iteration
// runs the viewer and then its peer; the counter "x_peer" is the viewer's
// time over the peer's.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/boot.h"
#include "bench_png.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench::Bytes;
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

// Drive A: with the picture sealed by the built tool, and the peers' inputs,
// made once per process.
struct Drive {
  Drive() {
    std::string pattern = (fs::temp_directory_path() / "viewer_bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    root = pattern;
    fs::create_directories(root / app::kImageFolder);
    bench::write_rgba_png(root / "secret.png", kWidth, kHeight,
                          bench::photo_like(kWidth, kHeight, 12345));
    bench::write_rgba_png(root / "decoy.png", kWidth, kHeight,
                          bench::photo_like(kWidth, kHeight, 777));
    std::ofstream(root / "password") << kPassword << '\n';
    const fs::path sealed = root / app::kImageFolder / app::kImageName;
    run_tool({TOVREK_SEAL_TOOL, "--decoy", (root / "decoy.png").string(), "--password-file",
              (root / "password").string(), (root / "secret.png").string(), sealed.string()});
    const Bytes extended = bench::read_file(sealed);
    key = bench::key_of(kPassword);
    edat = bench::joined(extended, "EDAT");
    plain_png = bench::ordinary_png(extended, bench::joined(extended, "IDAT"));
    Bytes stream(edat.size());
    bench::aes_128_cbc_decrypt(key, edat.data(), edat.size(), stream.data());
    secret_png = bench::ordinary_png(extended, stream);
  }
  ~Drive() { fs::remove_all(root); }

  fs::path root;
  bench::CbcKey key;
  Bytes edat;        // the encrypted image data as the file holds them
  Bytes plain_png;   // the file's IDAT stream as an ordinary PNG
  Bytes secret_png;  // the decrypted EDAT stream as an ordinary PNG
};

const Drive& drive() {
  static const Drive made;
  return made;
}

// One run of tovrek; the picture shot goes to `on_shot` when given.
int run_tovrek(const front::KeyScript& keys, front::HeadlessConsole::ShotObserver on_shot = {}) {
  app::BootOptions options;
  options.front = app::FrontKind::Headless;
  options.drive_a = drive().root;
  options.keys = keys;
  options.on_shot = std::move(on_shot);
  return app::boot_and_run(options).exit_code;
}

// Whether the run ends normally with `expected` on the screen at its stride.
bool shows(const front::KeyScript& keys, const Bytes& expected) {
  bool same = false;
  const int exit_code = run_tovrek(keys, [&](const std::string& name, const pc::Screen& screen) {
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
void viewer_beside_peer(benchmark::State& state, const char* login, const Bytes& expected,
                        Peer&& peer) {
  const front::KeyScript keys = front::parse_key_script(login);
  if (!shows(keys, expected)) {
    state.SkipWithError("the viewer does not show libpng's decode of the picture");
    return;
  }
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(run_tovrek(keys));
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

void plain_picture(benchmark::State& state) {
  const Drive& d = drive();
  viewer_beside_peer(state, kWrongLogin, bench::libpng_bgr(d.plain_png),
                     [&] { benchmark::DoNotOptimize(bench::libpng_bgr(d.plain_png).data()); });
}

void encrypted_picture(benchmark::State& state) {
  const Drive& d = drive();
  Bytes stream(d.edat.size());
  viewer_beside_peer(state, kValidLogin, bench::libpng_bgr(d.secret_png), [&] {
    bench::aes_128_cbc_decrypt(d.key, d.edat.data(), d.edat.size(), stream.data());
    benchmark::DoNotOptimize(stream.data());
    benchmark::DoNotOptimize(bench::libpng_bgr(d.secret_png).data());
  });
}

BENCHMARK(plain_picture)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(encrypted_picture)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
