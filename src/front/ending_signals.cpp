#include "front/ending_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

namespace front {

namespace {

// The steps, read by the handler: a process has one handler per signal, so
// this is process state by nature.
std::array<std::atomic<void (*)()>, size_t(EndingStep::kCount)> g_steps{};
static_assert(std::atomic<void (*)()>::is_always_lock_free, "read in a signal handler");

// The stack of the thread that installed the handler, found before it went in.
char* g_stack_low = nullptr;
char* g_stack_top = nullptr;

void find_own_stack() {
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

// Everything above this frame on the stack: the handler, the interrupted
// routines' locals and registers the kernel saved. Never returns, so
// nothing up there is needed again; not instrumented, since the stack's
// redzones are overwritten too.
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

void on_ending_signal(int signal_number) {
  for (std::atomic<void (*)()>& step : g_steps) {
    if (void (*undo)() = step.load()) undo();
  }
  wipe_stack_and_die(signal_number);
}

void install_once() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  find_own_stack();
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigfillset(&action.sa_mask);  // the steps run once, not interrupted by the next signal
  for (int signal_number : kEndingSignals) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) continue;
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

void set_ending_step(EndingStep step, void (*undo)()) {
  g_steps[size_t(step)].store(undo);
  install_once();
}

}  // namespace front
