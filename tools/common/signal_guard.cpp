#include "common/signal_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/tool_error.h"

namespace tool {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Read by the handlers; changed only with the signals blocked.
int g_tty_fd = -1;
termios g_saved{};
termios g_quiet{};
char g_temporary[PATH_MAX] = {};

void restore_terminal() {
  if (g_tty_fd >= 0) tcsetattr(g_tty_fd, TCSANOW, &g_saved);
}

extern "C" void undo_and_end(int signal_number) {
  restore_terminal();
  if (g_temporary[0] != '\0') unlink(g_temporary);
  // The handler was reset on entry (SA_RESETHAND) and the signal is not
  // blocked (SA_NODEFER): this ends the tool the way the signal does.
  raise(signal_number);
}

extern "C" void quiet_again(int) {
  const int saved_errno = errno;
  if (g_tty_fd >= 0) tcsetattr(g_tty_fd, TCSANOW, &g_quiet);
  errno = saved_errno;
}

extern "C" void stop_with_echo(int);

void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

extern "C" void stop_with_echo(int) {
  const int saved_errno = errno;
  restore_terminal();
  install(SIGTSTP, SIG_DFL, 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  install(SIGTSTP, stop_with_echo, SA_RESTART);
  quiet_again(0);
  errno = saved_errno;
}

void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal_number : kEndingSignals) {
    install(signal_number, undo_and_end, SA_RESETHAND | SA_NODEFER);
  }
  install(SIGTSTP, stop_with_echo, SA_RESTART);
  install(SIGCONT, quiet_again, SA_RESTART);
}

// Blocks the guarded signals while the shared state changes.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigemptyset(&all);
    for (int signal_number : kEndingSignals) sigaddset(&all, signal_number);
    sigaddset(&all, SIGTSTP);
    sigaddset(&all, SIGCONT);
    sigprocmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace

void guard_terminal(int fd, const termios& saved, const termios& quiet) {
  SignalsHeld held;
  install_handlers();
  g_saved = saved;
  g_quiet = quiet;
  g_tty_fd = fd;
}

void release_terminal() {
  SignalsHeld held;
  g_tty_fd = -1;
}

int create_guarded_temporary_file(std::string& path) {
  if (path.size() >= sizeof g_temporary) throw ToolError("the path " + path + " is too long");
  SignalsHeld held;  // no signal between the file's creation and its guard
  install_handlers();
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) std::memcpy(g_temporary, path.c_str(), path.size() + 1);
  return fd;
}

void release_temporary_file() {
  SignalsHeld held;
  g_temporary[0] = '\0';
}

}  // namespace tool
