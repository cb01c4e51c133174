#include "front/terminal/terminal_console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "front/key_feed.h"
#include "front/screen_changes.h"
#include "front/terminal/key_decoder.h"
#include "front/terminal/picture_painter.h"
#include "front/terminal/terminal_session.h"
#include "front/terminal/text_painter.h"
#include "front/terminal/wrapped_lines.h"
#include "pc/errors.h"
#include "pc/machine.h"
#include "pc/trace.h"
#include "pc/wiping.h"

namespace front::terminal {

namespace {

using Clock = std::chrono::steady_clock;

// How long the terminal may take to answer the start-up queries.
constexpr auto kQueryTimeout = std::chrono::milliseconds(300);
// A lone Esc is the Escape key once nothing follows it this quickly.
constexpr auto kEscapeTimeout = std::chrono::milliseconds(40);
// The picture is drawn again at most this often while the viewer draws it.
constexpr auto kPictureInterval = std::chrono::milliseconds(250);
constexpr int kInterruptExitCode = pc::exit_status::kInterrupted;

ColourDepth depth_from_environment() {
  return colour_depth_from(std::getenv("COLORTERM"), std::getenv("TERM"));
}

// What the terminal can do, from the environment and, but for a dumb
// terminal, from its answers; with the keys typed while it answered.
struct Discovery {
  ColourDepth depth = ColourDepth::Indexed16;
  TerminalReplies replies;
  std::string early_input;
  DroppedSequence unfinished;  // a reply dropped whole, its rest still to come
  const char* why = "";        // where the depth came from
};

const char* depth_name(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Truecolor:
      return "direct colour";
    case ColourDepth::Indexed256:
      return "256 colours";
    case ColourDepth::Indexed16:
      return "16 colours";
    case ColourDepth::None:
      break;
  }
  return "no colours";
}

Discovery discover(TerminalSession& session, ColourDepth from_environment) {
  Discovery found{from_environment, {}, {}, {}, "TERM=dumb"};
  if (from_environment == ColourDepth::None) return found;
  // The capabilities are asked for unless the environment already promises
  // direct colour.
  bool ask_colours = from_environment != ColourDepth::Truecolor;
  found.replies = session.query(ask_colours, kQueryTimeout, found.early_input, found.unfinished);
  found.depth = colour_depth_from(found.replies, from_environment);
  if (found.depth != from_environment) {
    found.why = "the terminal's XTGETTCAP answers (RGB, Tc or colors)";
  } else if (from_environment == ColourDepth::Truecolor) {
    found.why = "COLORTERM";
  } else if (from_environment == ColourDepth::Indexed256) {
    found.why = "TERM names 256 colours";
  } else {
    found.why = "neither COLORTERM, TERM nor the terminal's answers name more";
  }
  return found;
}

// What the terminal answered and what was chosen, for TOVREK_TRACE=terminal.
void trace_discovery(const Discovery& found, const PicturePainter& picture) {
  if (!pc::trace::on(pc::trace::Topic::Terminal)) return;
  const TerminalReplies& replies = found.replies;
  std::string attributes;
  for (int attribute : replies.device_attributes) {
    if (!attributes.empty()) attributes += ';';
    attributes += std::to_string(attribute);
  }
  // Only the capabilities asked for, and only values that are numbers: the
  // rest is the terminal's text, never printed.
  std::string capabilities;
  for (const char* name : kColourCapabilities) {
    auto found = replies.capabilities.find(name);
    if (found == replies.capabilities.end()) continue;
    const std::string& value = found->second;
    bool number = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    capabilities += std::string(" ") + name + (number ? "=" + value : "");
  }
  pc::trace::print(
      pc::trace::Topic::Terminal, "device attributes %s; kitty keyboard %s; capabilities%s",
      replies.device_attributes_seen ? attributes.c_str() : "not answered",
      replies.kitty_flags ? "yes" : "no", capabilities.empty() ? " none" : capabilities.c_str());
  pc::trace::print(pc::trace::Topic::Terminal, "colours: %s (%s)", depth_name(found.depth),
                   found.why);
  pc::trace::print(pc::trace::Topic::Terminal, "picture: %s", picture.mode().c_str());
}

class TerminalConsole : public pc::Console {
 public:
  explicit TerminalConsole(const TerminalOptions& options)
      : session_(options.in_fd, options.out_fd, depth_from_environment() == ColourDepth::None),
        found_(discover(session_, depth_from_environment())),
        text_(found_.depth),
        picture_(found_.depth, found_.replies),
        keys_(options.messages),
        messages_(options.messages) {
    if (found_.replies.kitty_flags) {
      session_.enable_kitty_keyboard();
      decoder_.set_mode(KeyDecoder::Mode::Kitty);
    }
    if (picture_.uses_kitty_images()) session_.uses_kitty_graphics();
    trace_discovery(found_, picture_);
    if (auto erase = session_.erase_byte()) decoder_.set_erase_byte(*erase);
    size_ = session_.size();
    take(decoder_.feed(found_.early_input));
    decoder_.drop_rest_of(found_.unfinished);
    pc::secure_wipe(found_.early_input.data(), found_.early_input.size());  // keys typed ahead
    found_.early_input.clear();
  }

  void present(const pc::Screen& screen) override {
    deliver_input();
    if (session_.take_redraw()) redraw_all();
    if (screen.mode == pc::Screen::Mode::Text) {
      present_text(screen);
    } else {
      present_picture(screen);
    }
    show_messages();
  }

  void wait(pc::Machine& machine, std::optional<int64_t> next_event_ns) override {
    keys_.attach(machine);
    if (deliver_input()) return;
    std::optional<Clock::time_point> until;
    if (next_event_ns) until = machine.host_time(*next_event_ns);
    if (decoder_.has_pending()) {
      auto escape_until = Clock::now() + kEscapeTimeout;
      if (!until || escape_until < *until) until = escape_until;
    }
    if (!block_until(until)) take(decoder_.flush());
    deliver_input();  // reads what came
    show_messages();
  }

 private:
  // Blocks until input, a redraw or `until`; false when the time came.
  bool block_until(std::optional<Clock::time_point> until) {
    pollfd fds[2] = {{session_.input_fd(), POLLIN, 0}, {session_.redraw_fd(), POLLIN, 0}};
    timespec timeout{};
    timespec* timeout_ptr = nullptr;
    if (until) {
      auto left = std::max(Clock::duration::zero(), *until - Clock::now());
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout = {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
      timeout_ptr = &timeout;
    }
    int ready = ppoll(fds, 2, timeout_ptr, nullptr);
    if (ready > 0 && (fds[1].revents & POLLIN) && session_.take_redraw()) redraw_all();
    return ready > 0;
  }

  void read_input() {
    char buffer[512];
    ssize_t n = read(session_.input_fd(), buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      throw pc::Stop{pc::exit_status::kStopped, "the terminal was closed"};
    }
    if (n <= 0) return;
    KeyDecoder::Decoded decoded = decoder_.feed({buffer, size_t(n)});
    pc::secure_wipe(buffer, sizeof buffer);  // what was typed may be a password
    take(std::move(decoded));
  }

  void take(KeyDecoder::Decoded decoded) {
    if (decoded.interrupt) throw pc::Stop{kInterruptExitCode, "stopped by Ctrl+C"};
    if (decoded.suspend) session_.suspend();
    keys_.add(decoded.scan_codes);
  }

  // Hands typed keys to the keyboard controller, which passes them on one
  // at a time; input that arrives while the program works is read here too.
  // Keys typed before the PC is known wait for it. True when keys went.
  bool deliver_input() {
    pollfd ready{session_.input_fd(), POLLIN, 0};
    if (poll(&ready, 1, 0) > 0) read_input();
    return keys_.deliver();
  }

  // The viewer's pending messages and why, on the bottom lines in reverse
  // video, wrapped to the terminal's width.
  void show_messages() {
    if (!messages_ || !keys_.machine()) return;
    const std::vector<std::string>& lines = messages_->lines(*keys_.machine());
    if (lines == shown_messages_) return;
    shown_messages_ = lines;
    std::vector<std::string> rows;  // each line whole, over as many rows as it needs
    for (const std::string& line : lines) {
      std::vector<std::string> wrapped = wrapped_lines(line, size_.columns);
      rows.insert(rows.end(), wrapped.begin(), wrapped.end());
    }
    int row = size_.rows - int(rows.size());
    std::string out;
    for (const std::string& text : rows) {
      if (++row < 1) continue;
      out += move_to(0, row - 1) + std::string(kReverseVideo) + text + std::string(kClearToRowEnd) +
             std::string(kResetAttributes);
    }
    session_.write(out);
  }

  // The terminal was resized or came back from a stop: its contents are
  // unknown, the picture is drawn whole again.
  void redraw_all() {
    shown_messages_.clear();
    if (showing_picture_) session_.write(picture_.erase());
    size_ = session_.size();
    text_.forget();
    shown_.forget();
    picture_throttle_.reset();
  }

  void present_text(const pc::Screen& screen) {
    if (showing_picture_) {
      session_.write(picture_.erase());
      showing_picture_ = false;
      text_.forget();
      shown_.forget();
    }
    // Handed over about 60 times a second, mostly unchanged.
    if (!shown_.changed(screen, {.columns = size_.columns, .rows = size_.rows})) return;
    shown_messages_.clear();  // painted over
    session_.write(text_.paint(screen, size_.columns, size_.rows));
  }

  void present_picture(const pc::Screen& screen) {
    if (!showing_picture_) {
      bool dumb = found_.depth == ColourDepth::None;
      session_.write(std::string(dumb ? "" : kHideCursor) + clear_screen(found_.depth));
      showing_picture_ = true;
      shown_.forget();
    }
    if (!picture_throttle_.take(Clock::now()) || !shown_.changed(screen)) return;
    shown_messages_.clear();  // painted over
    session_.write(picture_.paint(screen, size_));
  }

  TerminalSession session_;
  Discovery found_;
  KeyDecoder decoder_;
  TextPainter text_;
  PicturePainter picture_;
  TerminalSize size_;
  KeyFeed keys_;
  MessageBoard* messages_;
  std::vector<std::string> shown_messages_;
  ShownScreen shown_;  // the text with the terminal's size, or the picture
  bool showing_picture_ = false;
  PictureThrottle picture_throttle_{kPictureInterval};
};

}  // namespace

std::unique_ptr<pc::Console> make_terminal_console(const TerminalOptions& options) {
  return std::make_unique<TerminalConsole>(options);
}

}  // namespace front::terminal
