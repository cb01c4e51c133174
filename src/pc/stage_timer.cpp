/*
 * Keeps the times of a profiled run in one static object, which takes its first reading when
 * constructed and prints the whole line when destroyed. In between, mark() overwrites a point and
 * add() sums into a stage.
 */
#include "pc/stage_timer.h"

#ifdef TOVREK_PROFILE
#include <time.h>

#include <array>
#include <cstdio>

namespace pc::profile {

namespace {

constexpr const char* kStageNames[] = {"inflate", "unfilter", "aes", "output"};
// Names are printed by index, so their order must follow Stage; this checks only the count.
static_assert(std::size(kStageNames) == size_t(Stage::kCount));

// Static initialisation marks the end of process start; destruction at exit
// writes the report.
struct Report {
  Report() : init_ns(now_ns()) {}
  ~Report() {
    std::fprintf(stderr, "tovrek-profile: init=%lld program_start=%lld program_end=%lld exit=%lld",
                 static_cast<long long>(init_ns), static_cast<long long>(points[0]),
                 static_cast<long long>(points[1]), static_cast<long long>(now_ns()));
    for (size_t i = 0; i < stages.size(); ++i) {
      std::fprintf(stderr, " %s=%lld", kStageNames[i], static_cast<long long>(stages[i]));
    }
    std::fprintf(stderr, "\n");
  }
  int64_t init_ns;
  // A point that was never marked prints as 0.
  std::array<int64_t, 2> points{};
  std::array<int64_t, size_t(Stage::kCount)> stages{};
};

Report report;

}  // namespace

int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before multiplying: 2 s and 5 ns give 2'000'000'005, beyond 32 bits.
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void mark(Point point) { report.points[size_t(point)] = now_ns(); }
void add(Stage stage, int64_t ns) { report.stages[size_t(stage)] += ns; }

}  // namespace pc::profile
#endif
