#pragma once
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "front/key_feed.h"
#include "front/messages.h"
#include "front/screen_changes.h"
#include "pc/console.h"

namespace front::web {

// The PC's screen on the page's canvas and the page's keys, in the browser's
// one thread. The program runs as on a native front; where it waits (and,
// while it works, every few frames) the console hands the thread back to the
// browser until a key comes or the PC's next event is due, so the page stays
// idle at the login box and draws while the viewer decodes.
class WebConsole : public pc::Console {
 public:
  WebConsole(MessageBoard& messages, bool typed_layout);

  void present(const pc::Screen& screen) override;
  void wait(pc::Machine& machine, std::optional<int64_t> next_event_ns) override;

  // From the page, also while the program waits: text typed (UTF-8), sent
  // as the keys that type it on the viewer's German layout, and a key by
  // its position (a USB HID usage, as KeyboardEvent.code names it).
  void type_text(std::string_view utf8);
  void press(int usage, bool pressed);
  // The width of the screen on the page in CSS pixels, for the messages.
  void set_view_width(int css_pixels);

 private:
  using Clock = std::chrono::steady_clock;
  enum class Showing { Nothing, Text, Picture };

  void present_text(const pc::Screen& screen);
  void present_picture(const pc::Screen& screen);
  // Copies rows [top, bottom) of an RGB or BGR picture onto the canvas.
  void show(const uint8_t* pixels, int pitch, bool bgr, int width, int height, int top,
            int bottom);
  void show_messages(const pc::Machine& machine, bool always);
  void yield_if_due();

  MessageBoard& messages_;
  bool typed_layout_;
  KeyFeed keys_;
  Showing showing_ = Showing::Nothing;
  ShownScreen shown_text_;
  std::vector<uint8_t> shown_image_;  // what the canvas holds, in the PC's byte order
  std::vector<uint8_t> rgba_;         // the canvas's pixels
  int canvas_width_ = 0;
  int canvas_height_ = 0;
  PictureThrottle picture_throttle_;
  std::optional<Clock::time_point> blink_due_;
  Clock::time_point epoch_ = Clock::now();
  Clock::time_point last_yield_ = Clock::now();
  std::vector<std::string> message_lines_;
  int view_width_ = 0;
};

}  // namespace front::web
