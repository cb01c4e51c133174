// Whole tovrek runs against whole peer processes on real photographs: five
// of Debian's KDE wallpapers made into 1280 x 1024 PNG files by ImageMagick
// at run time, plain and sealed by the built tovrek-seal. Each round runs
// `tovrek --front headless` and each peer (the lean libpng program, libspng
// and stb_image where they were built; OpenSSL's AES-128-CBC before them for
// the sealed form) on one pinned processor, the order turned every round;
// the table gives each side's median time and the medians of the per-round
// ratios. With TOVREK_BEFORE naming another tovrek (an earlier build), it
// runs in the same rounds, for a before-and-after side by side. With
// TOVREK_PROFILED naming a tovrek of a profiling build (preset `profile`),
// the stage split of its own timers follows, and last the peak RSS of both
// sides for pictures of several sizes.
//   photo_bench [--rounds N] [--cpu N]
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_png.h"
#include "support/png_chunks.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using bench::Bytes;
using Words = std::vector<std::string>;

constexpr const char* kUser = "demo";
constexpr const char* kPassword = "tovrek";
constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Finished {
  int64_t start_ns = 0, end_ns = 0;
  std::string err;  // the process's standard error

  double ms() const { return double(end_ns - start_ns) / 1e6; }
};

// Runs a program with standard output discarded; fails unless it exits with
// status 0.
Finished run(const Words& words, const fs::path& err_file) {
  Finished done;
  done.start_ns = now_ns();
  const int status = bench::run_program(words, err_file);
  done.end_ns = now_ns();
  std::ifstream in(err_file);
  done.err.assign(std::istreambuf_iterator<char>(in), {});
  if (status != 0) throw std::runtime_error(words[0] + " failed: " + done.err);
  return done;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A peer process; the first is the lean libpng program, the yardstick.
struct Peer {
  std::string name, binary;
};

struct Setup {
  fs::path dir;
  std::string tovrek = TOVREK_BINARY;
  std::optional<std::string> before, profiled;
  std::vector<Peer> peers;
  int rounds = 21;
  int cpu = -1;
};

// One picture in one form: the file every side reads.
struct Case {
  std::string name;
  fs::path file;
  bool encrypted;
};

Words tovrek_words(const std::string& binary, const Case& c, const std::optional<fs::path>& shots) {
  const std::string keys = std::string(kUser) + "\n" + (c.encrypted ? kPassword : "wrong") + "\n" +
                           (shots ? "{shot picture}" : "") + "{Space}";
  Words words = {binary, "--front", "headless", "--image", c.file.string(), "--keys", keys};
  if (shots) words.insert(words.end(), {"--shots", shots->string()});
  return words;
}

Words peer_words(const Peer& peer, const Case& c, const std::optional<fs::path>& out = {}) {
  Words words = {peer.binary};
  if (c.encrypted) words.insert(words.end(), {"--password", kPassword});
  words.push_back(c.file.string());
  if (out) words.push_back(out->string());
  return words;
}

// Whether tovrek shows on its screen exactly what the peer decodes (the
// screen's part of the picture).
bool same_screen(const Setup& s, const Case& c, const Peer& peer) {
  const fs::path shots = s.dir / "shots", peer_out = s.dir / "peer.rgb";
  fs::create_directories(shots);
  run(tovrek_words(s.tovrek, c, shots), s.dir / "err");
  run(peer_words(peer, c, peer_out), s.dir / "err");
  const Bytes shown = bench::libpng_bgr(bench::read_file(shots / "picture.png"));
  const Bytes decoded = bench::read_file(peer_out);
  const Bytes ihdr = test_support::joined_data(bench::read_file(c.file), "IHDR");
  const int width = int(test_support::big_endian32(&ihdr[0]));
  const int height = int(test_support::big_endian32(&ihdr[4]));
  if (shown.size() != size_t(kScreenWidth) * kScreenHeight * 3) return false;
  if (decoded.size() != size_t(width) * size_t(height) * 3) return false;
  for (int y = 0; y < std::min(height, kScreenHeight); ++y) {
    for (int x = 0; x < std::min(width, kScreenWidth); ++x) {
      const uint8_t* bgr = &shown[(size_t(y) * kScreenWidth + size_t(x)) * 3];
      const uint8_t* rgb = &decoded[(size_t(y) * size_t(width) + size_t(x)) * 3];
      if (bgr[0] != rgb[2] || bgr[1] != rgb[1] || bgr[2] != rgb[0]) return false;
    }
  }
  return true;
}

// The sides of a round: tovrek, the earlier tovrek when given, the peers.
struct Side {
  std::string name;
  Words words;
};

std::vector<Side> sides_of(const Setup& s, const Case& c) {
  std::vector<Side> sides = {{"tovrek", tovrek_words(s.tovrek, c, {})}};
  if (s.before) sides.push_back({"before", tovrek_words(*s.before, c, {})});
  for (const Peer& peer : s.peers) sides.push_back({peer.name, peer_words(peer, c)});
  return sides;
}

// Each side's time in each round, the sides in turned order every round.
std::vector<std::vector<double>> time_rounds(const Setup& s, const std::vector<Side>& sides) {
  std::vector<std::vector<double>> ms(sides.size());
  for (int round = 0; round < s.rounds; ++round) {
    for (size_t i = 0; i < sides.size(); ++i) {
      const size_t side = (size_t(round) + i) % sides.size();
      ms[side].push_back(run(sides[side].words, s.dir / "err").ms());
    }
  }
  return ms;
}

double median_ratio(const std::vector<double>& ours, const std::vector<double>& theirs) {
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / theirs[i]);
  return median(ratios);
}

// Per case: each side's median ms, then the medians of tovrek's (and the
// earlier tovrek's) per-round ratios to each peer.
void print_ratios(const Setup& s, const std::vector<Case>& cases) {
  const std::vector<Side> heads = sides_of(s, cases.front());
  std::printf("\n%-26s", "picture (ms, median)");
  for (const Side& side : heads) std::printf(" %9s", side.name.c_str());
  for (const Peer& peer : s.peers) std::printf(" %9s", ("/" + peer.name).c_str());
  if (s.before) std::printf(" %9s", ("before/" + s.peers.front().name).c_str());
  std::printf("\n");
  const size_t first_peer = s.before ? 2 : 1;
  for (const Case& c : cases) {
    if (!same_screen(s, c, s.peers.front())) {
      std::printf("%-26s tovrek's screen differs from %s's decode\n", c.name.c_str(),
                  s.peers.front().name.c_str());
      continue;
    }
    const auto ms = time_rounds(s, sides_of(s, c));
    std::printf("%-26s", c.name.c_str());
    for (const auto& times : ms) std::printf(" %9.2f", median(times));
    for (size_t p = first_peer; p < ms.size(); ++p) {
      std::printf(" %8.2fx", median_ratio(ms[0], ms[p]));
    }
    if (s.before) std::printf(" %8.2fx", median_ratio(ms[1], ms[first_peer]));
    std::printf("\n");
  }
  std::printf("(/peer: tovrek's time over the peer's; %s is the lean libpng program)\n",
              s.peers.front().name.c_str());
}

// The profiling build's report line as name -> nanoseconds.
std::map<std::string, int64_t> profile_of(const std::string& err) {
  std::map<std::string, int64_t> values;
  const size_t at = err.rfind("tovrek-profile:");
  if (at == std::string::npos)
    throw std::runtime_error("no profile report; is it a profiling build?");
  std::istringstream words(err.substr(at + std::strlen("tovrek-profile:")));
  for (std::string word; words >> word;) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) values[word.substr(0, eq)] = std::stoll(word.substr(eq + 1));
  }
  return values;
}

void print_stages(const Setup& s, const std::vector<Case>& cases) {
  const char* const stages[] = {"start", "boot",   "inflate", "unfilter",
                                "aes",   "output", "other",   "end"};
  std::printf("\nstage split, ms (median of %d runs of %s)\n%-34s", s.rounds, s.profiled->c_str(),
              "picture");
  for (const char* stage : stages) std::printf(" %8s", stage);
  std::printf("\n");
  for (const Case& c : cases) {
    std::map<std::string, std::vector<double>> ms;
    for (int round = 0; round < s.rounds; ++round) {
      const Finished done = run(tovrek_words(*s.profiled, c, {}), s.dir / "err");
      auto p = profile_of(done.err);
      const auto span = [](int64_t from, int64_t to) { return double(to - from) / 1e6; };
      ms["start"].push_back(span(done.start_ns, p["init"]));
      ms["boot"].push_back(span(p["init"], p["program_start"]));
      double inside = 0;
      for (const char* stage : {"inflate", "unfilter", "aes", "output"}) {
        ms[stage].push_back(double(p[stage]) / 1e6);
        inside += ms[stage].back();
      }
      ms["other"].push_back(span(p["program_start"], p["program_end"]) - inside);
      ms["end"].push_back(span(p["program_end"], done.end_ns));
    }
    std::printf("%-34s", c.name.c_str());
    for (const char* stage : stages) std::printf(" %8.2f", median(ms[stage]));
    std::printf("\n");
  }
}

// A child's peak RSS counts the pages of the process it was forked from, up
// to its exec: forked from this benchmark, which holds the pictures, every
// program would seem to need at least as much. So a fresh copy of the
// benchmark, still small, runs the program and reports the peak.
constexpr const char* kPeakRssOption = "--peak-rss-of";
constexpr const char* kPeakRssReport = "photo_bench-peak-rss-kb=";

int report_peak_rss(char** argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 127;
  std::fprintf(stderr, "%s%ld\n", kPeakRssReport, usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

double peak_rss_mb(const Words& words, const fs::path& err_file) {
  Words wrapped = {fs::read_symlink("/proc/self/exe").string(), kPeakRssOption};
  wrapped.insert(wrapped.end(), words.begin(), words.end());
  const std::string err = run(wrapped, err_file).err;
  const size_t at = err.rfind(kPeakRssReport);
  if (at == std::string::npos) throw std::runtime_error("no peak RSS report for " + words[0]);
  return double(std::stol(err.substr(at + std::strlen(kPeakRssReport)))) / 1024;
}

void print_memory(const Setup& s, const std::vector<Case>& cases) {
  std::printf("\npeak RSS, MB (plain picture)\n%-34s %10s %10s\n", "picture", "tovrek", "libpng");
  for (const Case& c : cases) {
    const double ours = peak_rss_mb(tovrek_words(s.tovrek, c, {}), s.dir / "err");
    const double theirs = peak_rss_mb(peer_words(s.peers.front(), c), s.dir / "err");
    std::printf("%-34s %10.1f %10.1f\n", c.name.c_str(), ours, theirs);
  }
}

// A plasma-fractal scene with a little noise, as a camera would give it, in
// ImageMagick's adaptive filters (Average for nearly every line); opaque and
// without ancillary chunks, which would make libpng correct its colours.
void make_photo(const fs::path& file, int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  run({bench::kConvert, "-size", size, "-seed", "7", "plasma:fractal", "-blur", "0x1", "-attenuate",
       "0.4", "+noise", "Gaussian", "-alpha", "opaque", "-strip", "-define",
       "png:compression-filter=5", "PNG32:" + file.string()},
      file.string() + ".err");
}

void pin(Setup& s) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  if (s.cpu < 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) s.cpu = cpu;
    }
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(s.cpu, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) {
    throw std::runtime_error("cannot pin to processor " + std::to_string(s.cpu));
  }
}

// The photo sealed by the built tovrek-seal under kPassword, without a decoy.
fs::path sealed(const Setup& s, const bench::Photo& photo) {
  const fs::path password = s.dir / "password", file = s.dir / (photo.name + ".sealed.png");
  std::ofstream(password) << kPassword << "\n";
  run({TOVREK_SEAL_TOOL, "--password-file", password.string(), photo.file.string(), file.string()},
      s.dir / "err");
  return file;
}

int bench_main(Setup& s) {
  pin(s);
  std::printf("photo_bench: %d rounds on processor %d; peers:", s.rounds, s.cpu);
  for (const Peer& peer : s.peers) std::printf(" %s", peer.name.c_str());
  std::printf("\n");
  std::vector<Case> cases;
  for (const bench::Photo& photo : bench::debian_photos(s.dir)) {
    cases.push_back({photo.name + ", plain", photo.file, false});
    cases.push_back({photo.name + ", encrypted", sealed(s, photo), true});
  }
  print_ratios(s, cases);
  if (s.profiled) print_stages(s, cases);

  std::vector<Case> sizes;
  for (const auto& [w, h] : {std::pair{640, 512}, {1280, 1024}, {2560, 2048}, {3840, 3072}}) {
    const std::string name = std::to_string(w) + "x" + std::to_string(h);
    const fs::path file = s.dir / ("size-" + name + ".png");
    make_photo(file, w, h);
    sizes.push_back({"photo " + name, file, false});
  }
  print_memory(s, sizes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], kPeakRssOption) == 0) return report_peak_rss(argv + 2);
  Setup s;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--rounds" && i + 1 < argc) {
      s.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (option == "--cpu" && i + 1 < argc) {
      s.cpu = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: photo_bench [--rounds N] [--cpu N]\n");
      return 2;
    }
  }
  if (const std::string missing = bench::debian_photos_missing(); !missing.empty()) {
    std::printf("photo_bench: skipped, needs %s\n", missing.c_str());
    return 0;
  }
  s.peers.push_back({"libpng", PNG_PEER_BINARY});
  if (*SPNG_PEER_BINARY) s.peers.push_back({"spng", SPNG_PEER_BINARY});
  if (*STB_PEER_BINARY) s.peers.push_back({"stb", STB_PEER_BINARY});
  if (const char* before = std::getenv("TOVREK_BEFORE"); before && *before) s.before = before;
  if (const char* profiled = std::getenv("TOVREK_PROFILED"); profiled && *profiled) {
    s.profiled = profiled;
  }
  int status = 1;
  try {
    const test_support::TempFolder folder("photo_bench");
    s.dir = folder.path();
    status = bench_main(s);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "photo_bench: %s\n", error.what());
  }
  return status;
}
