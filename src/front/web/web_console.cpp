/*
 * Shows the machine's screen on a web page's canvas and passes the page's keys to the machine.
 * present() draws at a limited rate and now and then hands the thread to the browser; wait()
 * delivers keys, draws without that limit and sleeps until a key, a blink change or the next
 * event. Text and pictures share the last image shown and an RGBA buffer, so only changed rows are
 * converted again. Messages are drawn separately and sent when they change.
 */
#include "front/web/web_console.h"

#include <emscripten.h>

#include <SDL_scancode.h>

#include <algorithm>
#include <span>
#include <utility>

#include "front/blink.h"
#include "front/font.h"
#include "front/render.h"
#include "front/text_screen.h"
#include "front/window/scan_codes.h"
#include "pc/machine.h"

// The page's side (page/tovrek-page.js sets Module.tovrekPage): each call
// takes its pixels from the module's memory before it returns.
EM_JS(void, page_draw, (const uint8_t* rgba, int width, int height, int top, int bottom), {
  Module.tovrekPage.draw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, top,
                         bottom);
});
EM_JS(void, page_messages, (const uint8_t* rgba, int width, int height, int zoom), {
  Module.tovrekPage.messages(rgba ? HEAPU8.subarray(rgba, rgba + width * height * 4) : null,
                             width, height, zoom);
});
// Resolves when the page has keys for the console or after timeout_ms (-1:
// only for keys); the program's stack is put aside meanwhile (ASYNCIFY).
EM_ASYNC_JS(void, page_wait, (int timeout_ms), { await Module.tovrekPage.wait(timeout_ms); });

namespace front::web {

namespace {

// While the viewer draws, the picture goes to the canvas this often.
constexpr auto kPictureInterval = std::chrono::milliseconds(40);
// While the program works, the browser gets its thread back this often, to
// paint and to take keys.
constexpr auto kYieldInterval = std::chrono::milliseconds(50);
// Message lines are drawn twice as large when this many columns still fit.
constexpr int kMessageColumns = 80;

int timeout_ms(std::optional<std::chrono::steady_clock::time_point> until) {
  if (!until) return -1;
  // Rounded up, so that 0.4 ms left waits 1 ms instead of returning early with 0. A deadline
  // already past becomes 0, because -1 would mean a wait without end.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
  return int(std::max<int64_t>(left.count(), 0));
}

// Appends rows of RGB or BGR pixels to `rgba` as opaque RGBA.
void to_rgba(const uint8_t* row, int width, bool bgr, uint8_t* rgba) {
  for (int x = 0; x < width; ++x, row += 3, rgba += 4) {
    rgba[0] = bgr ? row[2] : row[0];
    rgba[1] = row[1];
    rgba[2] = bgr ? row[0] : row[2];
    rgba[3] = 0xFF;
  }
}

}  // namespace

WebConsole::WebConsole(MessageBoard& messages, bool typed_layout, const pc::TimedSource& timer,
                       std::function<int64_t()> next_second_ns)
    : messages_(messages), typed_layout_(typed_layout), timer_(timer),
      next_second_ns_(std::move(next_second_ns)), keys_(&messages),
      picture_throttle_(kPictureInterval) {}

void WebConsole::present(const pc::Screen& screen) {
  draw(screen, true);
  yield_if_due();
}

void WebConsole::wait(pc::Machine& machine, std::optional<int64_t> next_event_ns) {
  keys_.attach(machine);
  // Keys delivered here may give the program work, so there is no sleep.
  if (keys_.deliver()) return;
  // The program has drawn what it will for now: it shows before the wait.
  draw(machine.screen(), false);
  show_messages(machine, false);
  // The sleep ends at the earlier of the next blink change and the next event; with neither, only
  // keys end it.
  std::optional<Clock::time_point> until = blink_due_;
  if (next_event_ns) {
    Clock::time_point event_time = machine.host_time(wake_ns(machine, *next_event_ns));
    if (!until || event_time < *until) until = event_time;
  }
  page_wait(timeout_ms(until));
  last_yield_ = Clock::now();
  keys_.deliver();
  // draw() above clears blink_due_ for a picture, so a due blink means that text is showing.
  if (blink_due_ && Clock::now() >= *blink_due_) present_text(machine.screen());
  show_messages(machine, false);
}

int64_t WebConsole::wake_ns(const pc::Machine& machine, int64_t next_event_ns) const {
  // An idling machine sleeps through timer ticks until the next second, unless another event comes
  // first. With a tick at 55 ms, the second at 1000 ms and another event at 300 ms, it wakes at
  // 300 ms.
  if (!machine.idling() || next_event_ns != timer_.next_event_ns()) return next_event_ns;
  int64_t wake = std::max(next_event_ns, next_second_ns_());
  if (auto other = machine.next_event_ns_besides(&timer_)) wake = std::min(wake, *other);
  return wake;
}

void WebConsole::type_text(std::string_view utf8) {
  if (!typed_layout_) return;
  std::vector<uint8_t> keys = window::typed_set1_bytes(utf8);
  keys_.add(keys);
  pc::wipe_all(keys);
}

void WebConsole::press(int usage, bool pressed) {
  // SDL numbers its scancodes after the USB keyboard usages, so the number is cast directly; 0 is
  // SDL's unknown key, and numbers past the table are dropped.
  if (usage <= 0 || usage >= SDL_NUM_SCANCODES) return;
  std::vector<uint8_t> keys = window::set1_bytes(SDL_Scancode(usage), pressed);
  keys_.add(keys);
  pc::wipe_all(keys);
}

void WebConsole::set_view_width(int css_pixels) {
  if (css_pixels == view_width_) return;
  view_width_ = css_pixels;
  // The lines are the same but wrap and scale differently at the new width, so the redraw is
  // forced.
  if (keys_.machine()) show_messages(*keys_.machine(), true);
}

void WebConsole::draw(const pc::Screen& screen, bool throttled) {
  if (screen.mode == pc::Screen::Mode::Text) {
    present_text(screen);
  } else {
    present_picture(screen, throttled);
  }
}

void WebConsole::present_text(const pc::Screen& screen) {
  BlinkTiming blink = blink_timing(TextScreen(screen), Clock::now() - epoch_);
  // Set anew even when the drawing below is skipped; a deadline left in the past would make wait()
  // return at once again and again.
  blink_due_.reset();
  if (blink.next_change) blink_due_ = epoch_ + *blink.next_change;
  if (showing_ == Showing::Text && shown_text_.same(screen, blink.hidden)) return;
  RgbImage image = render_text(screen, blink.phase);
  auto [top, bottom] = changed_rows(image.rgb, shown_image_, size_t(image.width) * 3);
  // After a picture, or at the start, the canvas does not hold the remembered text image, so all
  // rows are sent.
  if (showing_ != Showing::Text) top = 0, bottom = image.height;
  show(image.rgb.data(), image.width * 3, false, image.width, image.height, top, bottom);
  shown_image_ = std::move(image.rgb);
  shown_text_.remember(screen, blink.hidden);
  showing_ = Showing::Text;
}

void WebConsole::present_picture(const pc::Screen& screen, bool throttled) {
  // The first picture after text is shown without waiting out the interval.
  if (showing_ != Showing::Picture) picture_throttle_.reset();
  if (throttled && !picture_throttle_.take(Clock::now())) return;
  blink_due_.reset();
  std::span<const uint8_t> pixels = picture_lines(screen);
  if (pixels.empty()) return;
  auto [top, bottom] = changed_rows(pixels, shown_image_, size_t(screen.bytes_per_line));
  if (showing_ != Showing::Picture) top = 0, bottom = screen.height;
  if (top == bottom) return;
  show(pixels.data(), screen.bytes_per_line, true, screen.width, screen.height, top, bottom);
  shown_image_.assign(pixels.begin(), pixels.end());
  showing_ = Showing::Picture;
}

void WebConsole::show(const uint8_t* pixels, int pitch, bool bgr, int width, int height, int top,
                      int bottom) {
  // A new size empties the buffer, so rows outside the given range would be black and transparent;
  // the range is widened to the whole image.
  if (width != canvas_width_ || height != canvas_height_) {
    canvas_width_ = width;
    canvas_height_ = height;
    rgba_.assign(size_t(width) * height * 4, 0);
    top = 0;
    bottom = height;
  }
  // Rows outside the range keep their pixels from earlier calls. A source row may be longer than
  // its visible pixels, so it is stepped by pitch.
  for (int y = top; y < bottom; ++y) {
    to_rgba(pixels + size_t(y) * pitch, width, bgr, rgba_.data() + size_t(y) * width * 4);
  }
  page_draw(rgba_.data(), width, height, top, bottom);
}

// The viewer's pending messages, over the bottom of the screen.
void WebConsole::show_messages(const pc::Machine& machine, bool always) {
  const std::vector<std::string>& lines = messages_.lines(machine);
  if (!always && lines == message_lines_) return;
  message_lines_ = lines;
  if (lines.empty() || view_width_ <= 0) return page_messages(nullptr, 0, 0, 1);
  // With glyphs 8 pixels wide the limit is 80 * 8 * 2 = 1280: that width gives zoom 2 and 80
  // columns, while 1279 gives zoom 1 and 159 columns.
  int zoom = view_width_ >= kMessageColumns * kGlyphWidth * 2 ? 2 : 1;
  RgbImage text = render_lines(lines, std::max(view_width_ / (kGlyphWidth * zoom), 1));
  std::vector<uint8_t> rgba(size_t(text.width) * text.height * 4);
  for (int y = 0; y < text.height; ++y) {
    to_rgba(text.pixel(0, y), text.width, false, rgba.data() + size_t(y) * text.width * 4);
  }
  page_messages(rgba.data(), text.width, text.height, zoom);
}

void WebConsole::yield_if_due() {
  if (Clock::now() - last_yield_ < kYieldInterval) return;
  page_wait(0);
  // Taken after the wait, so the browser's own time does not count towards the next interval.
  last_yield_ = Clock::now();
}

}  // namespace front::web
