/*
 * Puts a terminal into raw mode on the alternate screen, asks it what it can do, and gives it back
 * at the end, at exit or around a stop. The state sits in g_session, outside the class, because
 * signal handlers have no object to work on, so there can be one session at a time. enter_terminal
 * and leave_terminal switch back and forth, and the `set` flag makes a repeated call do nothing.
 * Handlers write sequences composed beforehand and ask for a redraw through a pipe.
 */
#include "front/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "front/ending_signals.h"
#include "front/terminal/ansi.h"

namespace front::terminal {

namespace {

// A sequence a signal handler writes: plain data, changed only while the
// handlers are blocked.
struct Sequence {
  std::array<char, 160> bytes{};
  size_t length = 0;

  void set(std::string_view text) {
    // Text beyond 160 bytes is cut off, so a composed sequence has to fit.
    length = std::min(text.size(), bytes.size());
    std::memcpy(bytes.data(), text.data(), length);
  }
  void write_to(int fd) const {
    ssize_t written = ::write(fd, bytes.data(), length);
    (void)written;  // nothing more can be done about a terminal that went away
  }
};

// What the handlers need to leave and re-enter the session's terminal
// state, read with async-signal-safe calls only.
struct SessionState {
  std::atomic<bool> live{false};  // a session exists
  std::atomic<bool> set{false};   // the terminal is in the session's state
  int in_fd = -1;
  int out_fd = -1;
  termios saved{};
  termios raw{};
  Sequence enter;
  Sequence leave;
  std::array<int, 2> redraw_pipe{-1, -1};
  bool dumb = false;
  bool kitty_keyboard = false;
  bool kitty_graphics = false;
};
SessionState g_session;

constexpr std::string_view kAlternateScreen = "\x1b[?1049h";
constexpr std::string_view kMainScreen = "\x1b[?1049l";
constexpr std::string_view kDefaultCursorShape = "\x1b[0 q";  // DECSCUSR 0: the terminal's own
constexpr std::string_view kPushKittyFlags = "\x1b[>15u";     // all four: see enable_kitty_keyboard
constexpr std::string_view kPopKittyFlags = "\x1b[<u";

// The signals the session handles itself; an ending signal gives the
// terminal back through front::set_ending_step.
constexpr std::array<int, 3> kSessionSignals = {SIGTSTP, SIGCONT, SIGWINCH};
std::array<struct sigaction, kSessionSignals.size()> g_previous_actions;

// Kitty keeps its keyboard flags per screen: they are pushed after the
// alternate screen is entered and popped before it is left.
void compose_sequences() {
  const std::string clear = std::string(kCursorHome) + std::string(kClearScreen);
  std::string enter = clear;
  std::string leave = clear;
  if (!g_session.dumb) {
    enter = std::string(kAlternateScreen) + std::string(kHideCursor) +
            std::string(kResetAttributes) + clear;
    if (g_session.kitty_keyboard) enter += kPushKittyFlags;
    leave = g_session.kitty_keyboard ? std::string(kPopKittyFlags) : "";
    if (g_session.kitty_graphics) leave += kDeleteKittyImages;
    // Attributes off, the cursor visible in the terminal's own shape.
    leave += std::string(kResetAttributes) + clear + std::string(kResetAttributes) +
             std::string(kDefaultCursorShape) + std::string(kShowCursor) + std::string(kMainScreen);
  }
  // A handler that ran in the middle of a copy would write a mixed sequence, so signals wait until
  // both are complete.
  sigset_t all{};
  sigset_t before{};
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  g_session.enter.set(enter);
  g_session.leave.set(leave);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void request_redraw() {
  char byte = 1;
  ssize_t n = ::write(g_session.redraw_pipe[1], &byte, 1);
  (void)n;  // a full pipe already holds a wake-up
}

void leave_terminal() {
  // The exchange lets one caller through: the destructor, the exit hook and a handler may all come
  // here, and the later ones find false.
  if (!g_session.set.exchange(false)) return;
  g_session.leave.write_to(g_session.out_fd);
  tcsetattr(g_session.in_fd, TCSAFLUSH, &g_session.saved);  // typed-ahead keys die with the run
}

void enter_terminal() {
  // The flag goes up before the modes change, so an ending signal that arrives halfway still
  // restores them.
  if (g_session.set.exchange(true)) return;
  tcsetattr(g_session.in_fd, TCSANOW, &g_session.raw);  // keys typed ahead stay
  g_session.enter.write_to(g_session.out_fd);
  request_redraw();
}

void restore_at_exit() { leave_terminal(); }

void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

void on_stop(int) {
  int saved_errno = errno;
  leave_terminal();
  // SIGTSTP is blocked while its handler runs, so the default action is set and the signal
  // unblocked before raise() can really stop the process.
  install(SIGTSTP, SIG_DFL, 0);
  sigset_t stop{};
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stops here until continued
  install(SIGTSTP, on_stop, SA_RESTART);
  if (g_session.live) enter_terminal();
  errno = saved_errno;
}

// Continued after a stop this process did not see (SIGSTOP): the shell may
// have changed the modes and written over the screen.
void on_continue(int) {
  // The interrupted code may be about to read errno, so its value is put back at the end.
  int saved_errno = errno;
  // While on_stop waits to be continued, `set` is false and on_stop itself re-enters the terminal,
  // so nothing is done here.
  if (g_session.live && g_session.set) {
    tcsetattr(g_session.in_fd, TCSANOW, &g_session.raw);
    request_redraw();
  }
  errno = saved_errno;
}

void on_resize(int) {
  int saved_errno = errno;
  request_redraw();
  errno = saved_errno;
}

void install_handlers() {
  // atexit cannot take a function back, so it is registered once for all sessions; with none
  // active, leave_terminal returns at its flag.
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(restore_at_exit);
    at_exit_registered = true;
  }
  // The old actions are read before the first install; read later, they would be the session's own
  // handlers.
  for (size_t i = 0; i < kSessionSignals.size(); ++i) {
    sigaction(kSessionSignals[i], nullptr, &g_previous_actions[i]);
  }
  set_ending_step(EndingStep::GiveBackTerminal, leave_terminal);
  install(SIGTSTP, on_stop, SA_RESTART);
  install(SIGCONT, on_continue, SA_RESTART);
  install(SIGWINCH, on_resize, SA_RESTART);
}

void remove_handlers() {
  set_ending_step(EndingStep::GiveBackTerminal, nullptr);
  for (size_t i = 0; i < kSessionSignals.size(); ++i) {
    sigaction(kSessionSignals[i], &g_previous_actions[i], nullptr);
  }
}

termios raw_from(termios t) {
  // With ICRNL off Enter arrives as a carriage return, with IXON off Ctrl+S arrives as a byte, and
  // with ISIG off so does Ctrl+C. The output flags stay as they were.
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

void close_redraw_pipe() {
  for (int& fd : g_session.redraw_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

}  // namespace

TerminalSession::TerminalSession(int in_fd, int out_fd, bool dumb)
    : in_fd_(in_fd), out_fd_(out_fd) {
  termios saved{};
  if (!isatty(in_fd) || tcgetattr(in_fd, &saved) != 0) {
    throw std::runtime_error("standard input is not a terminal");
  }
  if (!isatty(out_fd)) {
    throw std::runtime_error(
        "standard output is not a terminal: the terminal front draws there (use --front headless "
        "to run without one)");
  }
  // Non-blocking at both ends: a handler must not hang on a full pipe, and take_redraw reads until
  // the pipe is empty.
  if (pipe2(g_session.redraw_pipe.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("no pipe for the terminal's signals: ") +
                             std::strerror(errno));
  }
  // What the handlers read is in place before install_handlers. The checks above throw before any
  // mode is changed.
  g_session.in_fd = in_fd;
  g_session.out_fd = out_fd;
  g_session.saved = saved;
  g_session.raw = raw_from(saved);
  g_session.dumb = dumb;
  g_session.kitty_keyboard = false;
  g_session.kitty_graphics = false;
  compose_sequences();
  install_handlers();
  g_session.live = true;
  enter_terminal();
}

TerminalSession::~TerminalSession() {
  leave_terminal();
  g_session.live = false;
  remove_handlers();
  // The pipe is closed last, when the session's handlers, which write to it, are gone.
  close_redraw_pipe();
}

TerminalReplies TerminalSession::query(bool ask_colours, std::chrono::milliseconds timeout,
                                       std::string& early_input, DroppedSequence& unfinished) {
  std::string request = "\x1b[?u";
  if (ask_colours) {
    for (const char* name : kColourCapabilities) request += capability_query(name);
  }
  // The device attributes request goes last: its reply ends the loop below, so the other replies
  // have to come before it.
  write(request + std::string(kSixelGeometryQuery) + "\x1b[c");
  ReplyReader reader;
  // The deadline is fixed: with a timeout of 200 ms, bytes that arrive after 150 ms leave 50 ms
  // for the rest.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!reader.replies().device_attributes_seen) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{in_fd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0) break;
    char buffer[256];
    ssize_t n = read(in_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    early_input += reader.feed({buffer, size_t(n)});
  }
  early_input += reader.finish();
  unfinished = reader.unfinished();
  return reader.replies();
}

void TerminalSession::enable_kitty_keyboard() {
  // 1 disambiguate, 2 report event types, 4 alternate (base-layout) keys,
  // 8 every key as an escape code.
  g_session.kitty_keyboard = true;
  // The sequences change before the push is sent; in the other order, a signal in between would
  // give the terminal back with the flags still on.
  compose_sequences();
  write(kPushKittyFlags);
}

void TerminalSession::uses_kitty_graphics() {
  g_session.kitty_graphics = true;
  compose_sequences();
}

// Raw mode has ISIG off, so the key raises no signal by itself. Process 0 means the caller's whole
// process group, which a real Ctrl+Z also stops.
void TerminalSession::suspend() const { kill(0, SIGTSTP); }

int TerminalSession::redraw_fd() const { return g_session.redraw_pipe[0]; }

bool TerminalSession::take_redraw() const {
  // Reads the pipe dry, so several resizes since the last call lead to one redraw.
  char buffer[64];
  bool wanted = false;
  while (read(g_session.redraw_pipe[0], buffer, sizeof buffer) > 0) wanted = true;
  return wanted;
}

TerminalSize TerminalSession::size() const {
  TerminalSize size;
  winsize ws{};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
    // Without usable pixel sizes the cell size keeps its default. With 800 pixels across 80
    // columns a cell is 10 wide; a remainder is dropped.
    if (ws.ws_xpixel >= ws.ws_col && ws.ws_ypixel >= ws.ws_row) {
      size.cell_width = ws.ws_xpixel / ws.ws_col;
      size.cell_height = ws.ws_ypixel / ws.ws_row;
    }
  }
  return size;
}

void TerminalSession::write(std::string_view bytes) const {
  // The system may take only part of the bytes, so the rest goes out in further rounds.
  while (!bytes.empty()) {
    ssize_t n = ::write(out_fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(size_t(n));
  }
}

std::optional<uint8_t> TerminalSession::erase_byte() const {
  cc_t erase = g_session.saved.c_cc[VERASE];
  if (erase == _POSIX_VDISABLE) return std::nullopt;
  return uint8_t(erase);
}

}  // namespace front::terminal
