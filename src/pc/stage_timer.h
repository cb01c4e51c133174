#pragma once
// Wall-clock time per stage of a run, compiled in only by a profiling build
// (CMake option TOVREK_PROFILE). Elsewhere every hook is an empty inline call.
//
// A profiling build writes one line to stderr when the process ends:
//   tovrek-profile: init=NS program_start=NS program_end=NS exit=NS inflate=NS ...
// The four points are CLOCK_MONOTONIC times (comparable with a parent
// process's clock), the stages are sums of time spent in them.
#include <cstdint>

namespace pc::profile {

enum class Stage { Inflate, Unfilter, Aes, Output, kCount };
enum class Point { ProgramStart, ProgramEnd };

#ifdef TOVREK_PROFILE
void mark(Point point);
void add(Stage stage, int64_t ns);
int64_t now_ns();

// Counts the time from its construction (or the last next()) to its end
// (or the next next()) to a stage.
class Scope {
 public:
  explicit Scope(Stage stage) : stage_(stage), start_ns_(now_ns()) {}
  ~Scope() { add(stage_, now_ns() - start_ns_); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  void next(Stage stage) {
    const int64_t ns = now_ns();
    add(stage_, ns - start_ns_);
    stage_ = stage;
    start_ns_ = ns;
  }

 private:
  Stage stage_;
  int64_t start_ns_;
};
#else
inline void mark(Point) {}
class Scope {
 public:
  explicit Scope(Stage) {}
  void next(Stage) {}
};
#endif

}  // namespace pc::profile
