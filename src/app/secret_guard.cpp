#include "app/secret_guard.h"

#include <sys/resource.h>

#include <cstdlib>

#include "front/ending_signals.h"
#include "front/partial_file.h"
#include "pc/wiping.h"

namespace app {

namespace {

void disable_core_files() {
  rlimit limit{};
  if (getrlimit(RLIMIT_CORE, &limit) != 0) return;
  limit.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &limit);
}

}  // namespace

void guard_secrets() {
  disable_core_files();
  // A library that calls exit() mid-run (Xlib when the display goes away)
  // skips the run's own wipes.
  std::atexit(pc::wipe_listed_secrets);
  std::atexit(front::remove_partial_files);  // nor leaves a recording half-written
  front::set_ending_step(front::EndingStep::RemovePartialFiles, front::remove_partial_files);
  front::set_ending_step(front::EndingStep::WipeSecrets, pc::wipe_listed_secrets);
}

}  // namespace app
