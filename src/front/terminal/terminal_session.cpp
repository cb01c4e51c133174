#include "front/terminal/terminal_session.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "front/terminal/key_decoder.h"

namespace front::terminal {

namespace {

// What a signal handler needs to put the terminal back: plain data, set
// before the handlers go in, read with async-signal-safe calls only.
struct Restore {
  std::atomic<bool> active{false};
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
  std::array<char, 64> sequence{};
  std::atomic<size_t> sequence_length{0};
};
Restore g_restore;

// Attributes, cursor visible and in the terminal's own shape, kitty flags
// popped when pushed, and the cursor below what was drawn.
constexpr std::string_view kRestoreSequence = "\x1b[0m\x1b[0 q\x1b[?25h\r\n";
constexpr std::string_view kPopKittyFlags = "\x1b[<u";

constexpr std::array<int, 9> kSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT,
                                         SIGSEGV, SIGBUS, SIGFPE, SIGILL};
std::array<struct sigaction, kSignals.size()> g_previous_actions;

void set_restore_sequence(std::string_view text) {
  g_restore.sequence_length = 0;
  std::memcpy(g_restore.sequence.data(), text.data(), text.size());
  g_restore.sequence_length = text.size();
}

void restore_terminal() {
  if (!g_restore.active.exchange(false)) return;
  size_t length = g_restore.sequence_length;
  ssize_t written = ::write(g_restore.out_fd, g_restore.sequence.data(), length);
  (void)written;  // nothing more can be done about a terminal that went away
  tcsetattr(g_restore.in_fd, TCSAFLUSH, &g_restore.saved);
}

void on_signal(int signal_number) {
  restore_terminal();
  for (size_t i = 0; i < kSignals.size(); ++i) {
    if (kSignals[i] == signal_number) sigaction(signal_number, &g_previous_actions[i], nullptr);
  }
  // Blocked until this handler returns, then handled as before; a fault
  // that was not raised faults again at the same instruction anyway.
  raise(signal_number);
}

void install_handlers() {
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(restore_terminal);
    at_exit_registered = true;
  }
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &action, &g_previous_actions[i]);
  }
}

void remove_handlers() {
  for (size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &g_previous_actions[i], nullptr);
  }
}

termios raw_from(termios t) {
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace

TerminalSession::TerminalSession(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
  termios saved{};
  if (!isatty(in_fd) || tcgetattr(in_fd, &saved) != 0) {
    throw std::runtime_error("standard input is not a terminal");
  }
  g_restore.in_fd = in_fd;
  g_restore.out_fd = out_fd;
  g_restore.saved = saved;
  set_restore_sequence(kRestoreSequence);
  install_handlers();
  g_restore.active = true;
  termios raw = raw_from(saved);
  tcsetattr(in_fd, TCSANOW, &raw);  // keys typed ahead stay
  write("\x1b[?25l\x1b[0m\x1b[2J");
}

TerminalSession::~TerminalSession() {
  restore_terminal();
  remove_handlers();
}

bool TerminalSession::enable_kitty_keyboard(std::chrono::milliseconds timeout,
                                            std::string& early_input) {
  // Ask for the current flags, then for the device attributes that every
  // terminal answers: a flags reply before them means the protocol is there.
  write("\x1b[?u\x1b[c");
  KeyDecoder replies;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!replies.device_attributes_seen()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{in_fd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0) break;
    char buffer[256];
    ssize_t n = read(in_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    std::string_view bytes(buffer, size_t(n));
    early_input.append(bytes);
    replies.feed(bytes);
  }
  if (!replies.kitty_flags()) return false;
  // 1 disambiguate, 2 report event types, 4 alternate (base-layout) keys,
  // 8 every key as an escape code.
  std::string pop_then_restore = std::string(kPopKittyFlags) + std::string(kRestoreSequence);
  set_restore_sequence(pop_then_restore);
  write("\x1b[>15u");
  return true;
}

TerminalSize TerminalSession::size() const {
  TerminalSize size;
  winsize ws{};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
    if (ws.ws_xpixel >= ws.ws_col && ws.ws_ypixel >= ws.ws_row) {
      size.cell_width = ws.ws_xpixel / ws.ws_col;
      size.cell_height = ws.ws_ypixel / ws.ws_row;
    }
  }
  return size;
}

void TerminalSession::write(std::string_view bytes) const {
  while (!bytes.empty()) {
    ssize_t n = ::write(out_fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(size_t(n));
  }
}

}  // namespace front::terminal
