#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "front/key_feed.h"
#include "front/messages.h"
#include "front/screen_changes.h"
#include "pc/console.h"
#include "pc/machine.h"

namespace front::web {

// The PC's screen on the page's canvas and the page's keys, in the browser's
// one thread. The program runs as on a native front; where it waits (and,
// while it works, every few frames) the console hands the thread back to the
// browser until a key comes or the PC's next event is due, so the page stays
// idle at the login box and draws while the viewer decodes. While the
// program idles with nothing but timer ticks to come, the console sleeps on
// to the clock's next second (or the cursor's next blink): the PC then
// delivers one tick for those that fell due, as for any host that fell
// behind, and the status clock shows the new second on time.
class WebConsole : public pc::Console {
 public:
  // `timer`: the source of the timer's ticks; `next_second_ns`: the PC time
  // at which the CMOS clock next shows another second.
  WebConsole(MessageBoard& messages, bool typed_layout, const pc::TimedSource& timer,
             std::function<int64_t()> next_second_ns);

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

  // The PC time to wake at for the next event, `next_event_ns`: while the
  // program idles and only the timer's ticks are due before the clock's
  // next second, that second.
  int64_t wake_ns(const pc::Machine& machine, int64_t next_event_ns) const;
  // The screen onto the canvas; a picture at most every kPictureInterval
  // while `throttled`.
  void draw(const pc::Screen& screen, bool throttled);
  void present_text(const pc::Screen& screen);
  void present_picture(const pc::Screen& screen, bool throttled);
  // Copies rows [top, bottom) of an RGB or BGR picture onto the canvas.
  void show(const uint8_t* pixels, int pitch, bool bgr, int width, int height, int top,
            int bottom);
  void show_messages(const pc::Machine& machine, bool always);
  void yield_if_due();

  MessageBoard& messages_;
  bool typed_layout_;
  const pc::TimedSource& timer_;
  std::function<int64_t()> next_second_ns_;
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
