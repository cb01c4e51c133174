// tovrek-seal on a 5120x2880 photo with a decoy of the same size: the median
// time of a few rounds and the largest peak RSS, for the camera-sized JPEG
// (progressive, as the wallpapers of plasma-workspace-wallpapers are) and a
// baseline JPEG made from it. Goal: under 250 MB.
//   seal_bench [--rounds N]
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_png.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

const fs::path kPhoto = "/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg";
const fs::path kDecoy = "/usr/share/wallpapers/Flow/contents/images_dark/5120x2880.jpg";

struct Round {
  double ms = 0;
  long peak_kib = 0;
};

double now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// One process, standard output and error discarded; status 0 or it fails.
Round run(const Words& words) {
  const double start = now_ms();
  rusage usage{};
  if (bench::run_program(words, "/dev/null", &usage) != 0) {
    std::fprintf(stderr, "seal_bench: %s failed\n", words[0].c_str());
    std::exit(1);
  }
  return {now_ms() - start, usage.ru_maxrss};
}

void measure(const char* label, const fs::path& photo, const fs::path& decoy,
             const fs::path& folder, int rounds) {
  std::vector<double> times;
  long peak = 0;
  for (int i = 0; i < rounds; ++i) {
    const Round round = run({TOVREK_SEAL_TOOL, "--force", "--password-file",
                             (folder / "password").string(), "--decoy", decoy.string(),
                             photo.string(), (folder / "sealed.png").string()});
    times.push_back(round.ms);
    peak = std::max(peak, round.peak_kib);
  }
  std::sort(times.begin(), times.end());
  std::printf("%-28s %8.0f ms  %6ld MB peak RSS\n", label, times[times.size() / 2], peak / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  if (argc == 3 && std::string(argv[1]) == "--rounds") rounds = std::max(1, std::atoi(argv[2]));
  if (!fs::exists(kPhoto) || !fs::exists(kDecoy)) {
    std::printf("seal_bench: skipped, no %s (plasma-workspace-wallpapers)\n", kPhoto.c_str());
    return 0;
  }
  const test_support::TempFolder temp("seal_bench");
  const fs::path& folder = temp.path();
  std::ofstream(folder / "password") << "a long passphrase\n";
  measure("5120x2880 progressive JPEG", kPhoto, kDecoy, folder, rounds);
  const fs::path baseline = folder / "photo.jpg", baseline_decoy = folder / "decoy.jpg";
  if (fs::exists("/usr/bin/convert")) {
    run({"/usr/bin/convert", kPhoto.string(), "-interlace", "none", baseline.string()});
    run({"/usr/bin/convert", kDecoy.string(), "-interlace", "none", baseline_decoy.string()});
    measure("5120x2880 baseline JPEG", baseline, baseline_decoy, folder, rounds);
  }
  return 0;
}
