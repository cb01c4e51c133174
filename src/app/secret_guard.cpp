#include "app/secret_guard.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>

#include "front/partial_file.h"
#include "pc/wiping.h"

namespace app {

namespace {

constexpr std::array kSignals = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT, SIGPIPE,   SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGABRT,
                                 SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGSYS};

// The main thread's stack, found once before any handler goes in.
char* g_stack_low = nullptr;
char* g_stack_top = nullptr;

void find_main_stack() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* low = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
    g_stack_low = static_cast<char*>(low);
    g_stack_top = g_stack_low + size;
  }
  pthread_attr_destroy(&attributes);
}

// Everything above this frame on the main stack: the handler, the
// interrupted routines' locals and registers the kernel saved. Never
// returns, so nothing up there is needed again; not instrumented, since the
// stack's redzones are overwritten too.
[[noreturn]] [[gnu::noinline]] [[gnu::no_sanitize_address]] void wipe_stack_and_die(
    int signal_number) {
  auto* from = static_cast<char*>(__builtin_frame_address(0)) + 2 * sizeof(void*);
  if (g_stack_top && from > g_stack_low && from < g_stack_top) {
    for (volatile char* p = from; p < g_stack_top; ++p) *p = 0;
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // the raised signal ends the process here
  _exit(128 + signal_number);
}

void on_terminating_signal(int signal_number) {
  front::remove_partial_files();  // a recording or shot being written is not left half-written
  pc::wipe_listed_secrets();
  wipe_stack_and_die(signal_number);
}

void disable_core_files() {
  rlimit limit{};
  if (getrlimit(RLIMIT_CORE, &limit) != 0) return;
  limit.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &limit);
}

}  // namespace

void guard_secrets() {
  disable_core_files();
  find_main_stack();
  // A library that calls exit() mid-run (Xlib when the display goes away)
  // skips the run's own wipes.
  std::atexit(pc::wipe_listed_secrets);
  std::atexit(front::remove_partial_files);  // nor leaves a recording half-written
  struct sigaction action {};
  action.sa_handler = on_terminating_signal;
  sigfillset(&action.sa_mask);  // one wipe, not interrupted by the next signal
  for (int signal_number : kSignals) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) continue;
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace app
