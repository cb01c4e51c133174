#include "front/terminal/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "front/terminal/key_decoder.h"
#include "front/terminal/picture_painter.h"
#include "front/terminal/terminal_session.h"
#include "front/terminal/text_painter.h"
#include "pc/errors.h"
#include "pc/machine.h"
#include "pc/wiping.h"

namespace front::terminal {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kKittyQueryTimeout = std::chrono::milliseconds(300);
// A lone Esc is the Escape key once nothing follows it this quickly.
constexpr auto kEscapeTimeout = std::chrono::milliseconds(40);
// The picture is drawn again at most this often while the viewer draws it.
constexpr auto kPictureInterval = std::chrono::milliseconds(250);
constexpr int kInterruptExitCode = 130;

// SIGWINCH wakes the wait through this pipe.
int g_resize_pipe[2] = {-1, -1};

void on_resize(int) {
  char byte = 1;
  ssize_t n = write(g_resize_pipe[1], &byte, 1);
  (void)n;  // a full pipe already holds a wake-up
}

class ResizeWatch {
 public:
  ResizeWatch() {
    if (pipe2(g_resize_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
    struct sigaction action {};
    action.sa_handler = on_resize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &previous_);
  }
  ~ResizeWatch() {
    sigaction(SIGWINCH, &previous_, nullptr);
    for (int& fd : g_resize_pipe) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
  int fd() const { return g_resize_pipe[0]; }
  // True when the terminal was resized since the last call.
  bool take() const {
    char buffer[64];
    bool resized = false;
    while (read(g_resize_pipe[0], buffer, sizeof buffer) > 0) resized = true;
    return resized;
  }

 private:
  struct sigaction previous_ {};
};

class TerminalConsole : public pc::Console {
 public:
  explicit TerminalConsole(const TerminalOptions& options)
      : session_(options.in_fd, options.out_fd),
        depth_(colour_depth_from(std::getenv("COLORTERM"), std::getenv("TERM"))),
        text_(depth_),
        picture_(depth_) {
    std::string early_input;
    if (session_.enable_kitty_keyboard(kKittyQueryTimeout, early_input)) {
      decoder_.set_mode(KeyDecoder::Mode::Kitty);
    }
    take(decoder_.feed(early_input));
    pc::secure_wipe(early_input.data(), early_input.size());
    size_ = session_.size();
  }

  void present(const pc::Screen& screen) override {
    deliver_input();
    if (watch_.take()) resized();
    if (screen.mode == pc::Screen::Mode::Text) {
      present_text(screen);
    } else {
      present_picture(screen);
    }
  }

  void wait(pc::Machine& machine, std::optional<int64_t> next_event_ns) override {
    machine_ = &machine;
    if (deliver_input()) return;
    std::optional<Clock::time_point> until;
    if (next_event_ns) until = machine.host_time(*next_event_ns);
    if (decoder_.has_pending()) {
      auto escape_until = Clock::now() + kEscapeTimeout;
      if (!until || escape_until < *until) until = escape_until;
    }
    if (!block_until(until)) {
      take(decoder_.flush());
    } else {
      read_input();
    }
    deliver_input();
  }

 private:
  // Blocks until input, a resize or `until`; false when the time came.
  bool block_until(std::optional<Clock::time_point> until) {
    pollfd fds[2] = {{session_.input_fd(), POLLIN, 0}, {watch_.fd(), POLLIN, 0}};
    timespec timeout{};
    timespec* timeout_ptr = nullptr;
    if (until) {
      auto left = std::max(Clock::duration::zero(), *until - Clock::now());
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout = {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
      timeout_ptr = &timeout;
    }
    int ready = ppoll(fds, 2, timeout_ptr, nullptr);
    if (ready > 0 && (fds[1].revents & POLLIN) && watch_.take()) resized();
    return ready > 0;
  }

  void read_input() {
    char buffer[512];
    ssize_t n = read(session_.input_fd(), buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      throw pc::Stop{1, "the terminal was closed"};
    }
    if (n <= 0) return;
    KeyDecoder::Decoded decoded = decoder_.feed({buffer, size_t(n)});
    pc::secure_wipe(buffer, sizeof buffer);  // what was typed may be a password
    take(std::move(decoded));
  }

  void take(KeyDecoder::Decoded decoded) {
    if (decoded.interrupt) throw pc::Stop{kInterruptExitCode, "stopped by Ctrl+C"};
    waiting_scan_codes_.insert(waiting_scan_codes_.end(), decoded.scan_codes.begin(),
                               decoded.scan_codes.end());
  }

  // Hands typed keys to the keyboard controller, which passes them on one
  // at a time; input that arrives while the program works is read here too.
  // Keys typed before the PC is known wait for it. True when keys went.
  bool deliver_input() {
    pollfd ready{session_.input_fd(), POLLIN, 0};
    if (poll(&ready, 1, 0) > 0) read_input();
    if (!machine_ || waiting_scan_codes_.empty()) return false;
    pc::KeyboardInput* keyboard = machine_->keyboard_input();
    if (keyboard) {
      for (uint8_t byte : waiting_scan_codes_) keyboard->send(byte);
    }
    pc::wipe_all(waiting_scan_codes_);
    return keyboard != nullptr;
  }

  void resized() {
    size_ = session_.size();
    text_.forget();
    shown_text_ = {};
    picture_due_ = {};
    shown_pixels_.clear();
  }

  void present_text(const pc::Screen& screen) {
    if (showing_picture_) {
      session_.write(picture_.erase());
      showing_picture_ = false;
      text_.forget();
      shown_text_ = {};
    }
    if (!text_changed(screen)) return;
    session_.write(text_.paint(screen, size_.columns, size_.rows));
  }

  // The terminal shows exactly this already (the screen is handed over
  // about 60 times a second, mostly unchanged).
  bool text_changed(const pc::Screen& screen) {
    TextState state{{}, size_.columns, size_.rows};
    if (cursor_shown(screen)) {  // the clock moves a hidden cursor on every tick
      state.cursor = {screen.cursor_column, screen.cursor_row, screen.cursor_start,
                      screen.cursor_end};
    }
    if (state.same_but_cells(shown_text_) && std::ranges::equal(screen.cells, shown_text_.cells)) {
      return false;
    }
    state.cells.assign(screen.cells.begin(), screen.cells.end());
    shown_text_ = std::move(state);
    return true;
  }

  void present_picture(const pc::Screen& screen) {
    if (!showing_picture_) {
      session_.write("\x1b[?25l\x1b[0m\x1b[2J");
      showing_picture_ = true;
      shown_pixels_.clear();
    }
    auto now = Clock::now();
    if (now < picture_due_) return;
    picture_due_ = now + kPictureInterval;
    if (std::equal(screen.pixels.begin(), screen.pixels.end(), shown_pixels_.begin(),
                   shown_pixels_.end())) {
      return;
    }
    shown_pixels_.assign(screen.pixels.begin(), screen.pixels.end());
    session_.write(picture_.paint(screen, size_));
  }

  TerminalSession session_;
  ResizeWatch watch_;
  ColourDepth depth_;
  KeyDecoder decoder_;
  TextPainter text_;
  PicturePainter picture_;
  TerminalSize size_;
  pc::Machine* machine_ = nullptr;
  pc::WipingBytes waiting_scan_codes_;
  struct TextState {
    std::vector<uint8_t> cells;
    int columns = 0, rows = 0;
    std::array<int, 4> cursor{-1, -1, -1, -1};  // column, row, first and last line
    bool same_but_cells(const TextState& o) const {
      return columns == o.columns && rows == o.rows && cursor == o.cursor;
    }
  };
  TextState shown_text_;
  bool showing_picture_ = false;
  Clock::time_point picture_due_{};
  std::vector<uint8_t> shown_pixels_;
};

}  // namespace

std::unique_ptr<pc::Console> make_terminal_console(const TerminalOptions& options) {
  return std::make_unique<TerminalConsole>(options);
}

}  // namespace front::terminal
