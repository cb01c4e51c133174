#include "pc/guarded_copy.h"

#include <pthread.h>
#include <setjmp.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

namespace pc {

namespace {

// The copy in progress on this thread: the bytes it reads, and where a fault
// among them resumes.
struct Copy {
  const uint8_t* from;
  size_t n;
  sigjmp_buf resume;
};
thread_local Copy* t_copy = nullptr;

// What SIGBUS did before this module's handler; the process has one handler
// for a signal, so this is process state by nature.
struct sigaction g_previous {};
bool g_installed = false;

void on_bus_error(int signal_number, siginfo_t* info, void* context) {
  Copy* copy = t_copy;
  const auto* at = static_cast<const uint8_t*>(info->si_addr);
  if (copy && at >= copy->from && at - copy->from < std::ptrdiff_t(copy->n)) {
    siglongjmp(copy->resume, 1);
  }
  // Not a copy's fault: as if this handler were not there.
  if (g_previous.sa_flags & SA_SIGINFO)
    return g_previous.sa_sigaction(signal_number, info, context);
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    return g_previous.sa_handler(signal_number);
  }
  // The default action: the signal, blocked while this runs, is delivered
  // again as soon as the handler returns (a fault recurs anyway).
  sigaction(signal_number, &g_previous, nullptr);
  raise(signal_number);
}

void install() {
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  g_installed = sigaction(SIGBUS, &action, &g_previous) == 0;
}

void unblock_bus_error() {
  sigset_t bus;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
}

}  // namespace

bool copy_from_mapping(uint8_t* to, const uint8_t* from, size_t n) {
  static std::once_flag once;
  std::call_once(once, install);
  if (!g_installed) return false;
  Copy copy{from, n, {}};
  // The signal mask is not saved here (that would cost a system call a copy):
  // after a fault the handler's blocking of SIGBUS is undone by hand.
  if (sigsetjmp(copy.resume, 0) != 0) {
    t_copy = nullptr;
    unblock_bus_error();
    return false;
  }
  t_copy = &copy;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_copy = nullptr;
  return true;
}

}  // namespace pc
