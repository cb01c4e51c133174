#include "front/window/window_console.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "front/blink.h"
#include "front/font.h"
#include "front/key_feed.h"
#include "front/plugin_entry.h"
#include "front/render.h"
#include "front/screen_changes.h"
#include "front/shot.h"
#include "front/text_screen.h"
#include "front/window/fit.h"
#include "front/window/scan_codes.h"
#include "keymap/quote.h"
#include "pc/errors.h"
#include "pc/machine.h"

namespace front::window {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "Tovrek PNG Image Viewer";
constexpr int kClosedExitCode = pc::exit_status::kStopped;
constexpr int kQuitExitCode = pc::exit_status::kViewerDone;
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 1024;
// While the viewer draws, the picture is looked at (and drawn) this often.
constexpr auto kPictureInterval = std::chrono::milliseconds(40);
// Events are fetched at least this often while the program works.
constexpr auto kPumpInterval = std::chrono::milliseconds(10);
// Message lines are drawn twice as large when this many columns still fit.
constexpr int kMessageColumns = 80;

std::runtime_error sdl_error(const std::string& what) {
  return std::runtime_error(what + ": " + keymap::quoted(SDL_GetError()));
}

// The largest of 1280x1024, 960x768 and 640x512 that fits on the display.
void initial_size(int& width, int& height) {
  width = kDefaultWidth;
  height = kDefaultHeight;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
  for (int quarters : {4, 3}) {
    width = kDefaultWidth * quarters / 4;
    height = kDefaultHeight * quarters / 4;
    if (width <= usable.w && height <= usable.h) return;
  }
  width = kDefaultWidth / 2;
  height = kDefaultHeight / 2;
}

// The file descriptor of the window's X connection; -1 on other video drivers.
int display_connection(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    return ConnectionNumber(info.info.x11.display);
  }
#endif
  (void)window;
  return -1;
}

// Whether fd has data within timeout_ms (-1: no limit).
bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

bool is_alt_enter(const SDL_KeyboardEvent& key) {
  return (key.keysym.mod & KMOD_ALT) && (key.keysym.scancode == SDL_SCANCODE_RETURN ||
                                         key.keysym.scancode == SDL_SCANCODE_KP_ENTER);
}

// DIR/tovrek-N.png with the first N that names nothing yet.
std::filesystem::path free_screenshot_name(const std::filesystem::path& dir) {
  for (int n = 1;; ++n) {
    std::filesystem::path path = dir / ("tovrek-" + std::to_string(n) + ".png");
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return path;
  }
}

bool is_ctrl_f5(const SDL_KeyboardEvent& key) {
  return (key.keysym.mod & KMOD_CTRL) && key.keysym.scancode == SDL_SCANCODE_F5;
}

bool is_ctrl_f9(const SDL_KeyboardEvent& key) {
  return (key.keysym.mod & KMOD_CTRL) && key.keysym.scancode == SDL_SCANCODE_F9;
}

// With the typed layout these keys arrive as text, or only change what text
// comes (modifiers; dead keys, which type nothing themselves): their presses
// are not passed on.
bool comes_as_text(const SDL_Keysym& key) {
  bool character_key = (key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_0) ||
                       (key.scancode >= SDL_SCANCODE_SPACE && key.scancode <= SDL_SCANCODE_SLASH) ||
                       key.scancode == SDL_SCANCODE_NONUSBACKSLASH;
  bool printable = !(key.sym & SDLK_SCANCODE_MASK) && key.sym >= 0x20 && key.sym != 0x7F;
  bool keypad_character = key.scancode >= SDL_SCANCODE_KP_DIVIDE &&
                          key.scancode <= SDL_SCANCODE_KP_PERIOD &&
                          key.scancode != SDL_SCANCODE_KP_ENTER;
  bool modifier = (key.scancode >= SDL_SCANCODE_LCTRL && key.scancode <= SDL_SCANCODE_RGUI) ||
                  key.scancode == SDL_SCANCODE_CAPSLOCK || key.scancode == SDL_SCANCODE_MODE;
  return character_key || printable || keypad_character || modifier;
}

class WindowConsole : public pc::Console {
 public:
  explicit WindowConsole(const WindowOptions& options)
      : options_(options), keys_(options.messages) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // signals keep their usual effect
    // The window surface goes straight to the display (shared memory on X11),
    // so sending a changed band is cheap; through a renderer every update
    // would be a whole frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw sdl_error("cannot open a window");
    // Without a display SDL falls back to drivers that show nothing; a window
    // nobody can see would wait at the login box for ever.
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if (driver == "offscreen" || driver == "dummy") {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      throw NoDisplay("cannot open a window: no display is reachable");
    }
    int width = 0;
    int height = 0;
    initial_size(width, height);
    Uint32 flags = SDL_WINDOW_RESIZABLE | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, flags);
    if (!window_) throw close_with(sdl_error("cannot open a window"));
    if (options.typed_layout) {
      SDL_StartTextInput();
    } else {
      SDL_StopTextInput();  // keys only, no input method
    }
    display_fd_ = display_connection(window_);
  }

  ~WindowConsole() override { close(); }

  void present(const pc::Screen& screen) override {
    // Right after a wait the queue was just looked at; while the program
    // works, this is where keys and window events come in.
    if (Clock::now() - last_pumped_ >= kPumpInterval && events_may_wait(0)) handle_events();
    if (screen.mode == pc::Screen::Mode::Text) {
      present_text(screen);
    } else {
      present_picture(screen);
    }
  }

  void wait(pc::Machine& machine, std::optional<int64_t> next_event_ns) override {
    keys_.attach(machine);
    if (keys_.deliver()) return;
    auto until = blink_due_;
    if (next_event_ns) {
      auto event_time = machine.host_time(*next_event_ns);
      if (!until || event_time < *until) until = event_time;
    }
    int timeout_ms = -1;
    if (until) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
      timeout_ms = int(std::max<int64_t>(left.count(), 0));
    }
    if (display_fd_ < 0) {
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, timeout_ms)) {
        handle(event);
        handle_events();
      }
    } else if (events_may_wait(timeout_ms)) {
      // A timer tick wakes the PC 60 times a second; the event queue is
      // fetched only when the display sent something.
      handle_events();
    }
    last_pumped_ = Clock::now();
    if (blink_due_ && Clock::now() >= *blink_due_) present_text(machine.screen());
    show_messages(machine);
  }

 private:
  std::runtime_error close_with(std::runtime_error error) {
    close();
    return error;
  }

  void close() {
    SDL_FreeSurface(frame_);
    frame_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Handles what is queued; true when keys went to the keyboard.
  bool handle_events() {
    bool sent = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) sent |= handle(event);
    last_pumped_ = Clock::now();
    drew_since_pump_ = false;
    return sent;
  }

  // Whether events may be there to fetch, waiting up to timeout_ms for the
  // display to send some. Drawing talks to the display, which may leave
  // events read but not fetched, so a draw always counts as maybe.
  bool events_may_wait(int timeout_ms) {
    if (display_fd_ < 0 || drew_since_pump_) return true;
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
    return readable(display_fd_, timeout_ms);
  }

  bool handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        throw pc::Stop{kClosedExitCode, "the window was closed"};
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          throw pc::Stop{kClosedExitCode, "the window was closed"};
        }
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          draw();
        }
        return false;
      case SDL_KEYDOWN:
        // Ends the run as closing the window does, but as the user's choice.
        if (is_ctrl_f9(event.key)) throw pc::Stop{kQuitExitCode, ""};
        if (is_alt_enter(event.key) || is_ctrl_f5(event.key)) {
          if (!event.key.repeat) is_ctrl_f5(event.key) ? take_screenshot() : toggle_fullscreen();
          swallowed_ = event.key.keysym.scancode;
          return false;
        }
        if (options_.typed_layout && comes_as_text(event.key.keysym)) return false;
        return send(set1_bytes(event.key.keysym.scancode, true));
      case SDL_KEYUP:
        if (event.key.keysym.scancode == swallowed_) {
          swallowed_ = SDL_SCANCODE_UNKNOWN;
          return false;
        }
        if (options_.typed_layout && comes_as_text(event.key.keysym)) return false;
        return send(set1_bytes(event.key.keysym.scancode, false));
      case SDL_TEXTINPUT:
        return options_.typed_layout && send(typed_set1_bytes(event.text.text));
      default:
        return false;
    }
  }

  bool send(std::span<const uint8_t> bytes) {
    keys_.add(bytes);
    return keys_.deliver();
  }

  // The whole screen, unscaled, as a new file; its name goes to stderr.
  void take_screenshot() {
    if (!keys_.machine()) return;
    try {
      std::filesystem::path path = free_screenshot_name(options_.screenshots);
      write_png(path, render_screen(keys_.machine()->screen()));
      std::cerr << "tovrek: screenshot " << keymap::quoted(path.string()) << '\n';
    } catch (const std::runtime_error& error) {
      std::cerr << "tovrek: " << error.what() << '\n';
    }
  }

  // The viewer's pending messages, drawn over the bottom of the window.
  void show_messages(const pc::Machine& machine) {
    if (!options_.messages) return;
    const std::vector<std::string>& lines = options_.messages->lines(machine);
    if (lines == message_lines_) return;
    message_lines_ = lines;
    draw();
  }

  void draw_messages(SDL_Surface* window) {
    if (message_lines_.empty()) return;
    int zoom = window->w >= kMessageColumns * kGlyphWidth * 2 ? 2 : 1;
    int columns = window->w / (kGlyphWidth * zoom);
    RgbImage text = render_lines(message_lines_, columns);
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        text.rgb.data(), text.width, text.height, 24, text.width * 3, SDL_PIXELFORMAT_RGB24);
    if (!source) return;
    SDL_Rect to{0, window->h - text.height * zoom, text.width * zoom, text.height * zoom};
    SDL_BlitScaled(source, nullptr, window, &to);
    SDL_FreeSurface(source);
  }

  void toggle_fullscreen() {
    bool fullscreen = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    draw();
  }

  void present_text(const pc::Screen& screen) {
    BlinkTiming blink = blink_timing(TextScreen(screen), Clock::now() - epoch_);
    const BlinkPhase phase = blink.phase;
    blink_due_.reset();
    if (blink.next_change) blink_due_ = epoch_ + *blink.next_change;
    if (showing_ == Showing::Text && shown_text_.same(screen, blink.hidden)) return;
    // A blinking cursor alternates between two pictures of the same cells:
    // the one shown before the current one is kept and reused.
    std::vector<uint8_t> rgb;
    if (showing_ == Showing::Text && previous_text_.same(screen, blink.hidden)) {
      rgb = std::move(previous_image_);
    } else {
      rgb = render_text(screen, phase).rgb;
    }
    constexpr int kWidth = kTextPictureWidth, kHeight = kTextPictureHeight;
    auto [top, bottom] = changed_rows(rgb, shown_image_, size_t(kWidth) * 3);
    show(rgb.data(), kWidth * 3, SDL_PIXELFORMAT_RGB24, kWidth, kHeight, top, bottom, false);
    if (showing_ == Showing::Text) {
      previous_image_ = std::move(shown_image_);
      std::swap(previous_text_, shown_text_);
    } else {
      previous_text_.forget();
    }
    shown_image_ = std::move(rgb);
    shown_text_.remember(screen, blink.hidden);
    showing_ = Showing::Text;
  }

  void present_picture(const pc::Screen& screen) {
    if (showing_ != Showing::Picture) picture_throttle_.reset();
    if (!picture_throttle_.take(Clock::now())) return;
    blink_due_.reset();
    std::span<const uint8_t> pixels = picture_lines(screen);
    if (pixels.empty()) return;
    auto [top, bottom] = changed_rows(pixels, shown_image_, size_t(screen.bytes_per_line));
    if (showing_ == Showing::Picture && top == bottom) return;
    show(pixels.data(), screen.bytes_per_line, SDL_PIXELFORMAT_BGR24, screen.width, screen.height,
         top, bottom, true);
    shown_image_.assign(pixels.begin(), pixels.end());
    showing_ = Showing::Picture;
  }

  // Takes rows [top, bottom) of a picture into the frame and onto the
  // window; only that band of the window is sent to the display, so a
  // ticking clock costs a few lines, not a frame.
  void show(const uint8_t* pixels, int pitch, Uint32 format, int width, int height, int top,
            int bottom, bool smooth) {
    SDL_Surface* window = SDL_GetWindowSurface(window_);
    if (!window) throw sdl_error("cannot draw in the window");
    bool new_frame = !frame_ || frame_->w != width || frame_->h != height ||
                     frame_->format->format != window->format->format || smooth_ != smooth;
    if (new_frame) {
      SDL_FreeSurface(frame_);
      frame_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, window->format->format);
      if (!frame_) throw sdl_error("cannot draw in the window");
      smooth_ = smooth;
      top = 0;
      bottom = height;
    }
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(pixels), width,
                                                             height, 24, pitch, format);
    if (!source) throw sdl_error("cannot draw in the window");
    SDL_Rect band{0, top, width, bottom - top};
    SDL_Rect into = band;
    SDL_BlitSurface(source, &band, frame_, &into);
    SDL_FreeSurface(source);
    if (new_frame) {
      draw();
    } else {
      draw_band(top, bottom);
    }
  }

  // The whole window anew (exposed, resized, a new kind of picture).
  void draw() {
    SDL_Surface* window = SDL_GetWindowSurface(window_);
    if (!window) return;
    SDL_FillRect(window, nullptr, SDL_MapRGB(window->format, 0, 0, 0));
    if (frame_) {
      Rect r = fit_picture(frame_->w, frame_->h, window->w, window->h);
      SDL_Rect from{0, 0, frame_->w, frame_->h};
      SDL_Rect to{r.x, r.y, r.width, r.height};
      scale(from, window, to);
    }
    draw_messages(window);
    SDL_UpdateWindowSurface(window_);
    drew_since_pump_ = true;
  }

  void draw_band(int top, int bottom) {
    SDL_Surface* window = SDL_GetWindowSurface(window_);
    if (!window || !frame_ || top >= bottom) return;
    Rect r = fit_picture(frame_->w, frame_->h, window->w, window->h);
    int to_top = r.y + top * r.height / frame_->h;
    int to_bottom = r.y + (bottom * r.height + frame_->h - 1) / frame_->h;
    SDL_Rect from{0, top, frame_->w, bottom - top};
    SDL_Rect to{r.x, to_top, r.width, to_bottom - to_top};
    scale(from, window, to);
    if (!message_lines_.empty()) return draw();
    SDL_UpdateWindowSurfaceRects(window_, &to, 1);
    drew_since_pump_ = true;
  }

  // Nearest neighbour, but a picture shrunk to fit is smoothed.
  void scale(SDL_Rect from, SDL_Surface* window, SDL_Rect to) {
    if (smooth_ && to.w < from.w) {
      SDL_SoftStretchLinear(frame_, &from, window, &to);
    } else {
      SDL_BlitScaled(frame_, &from, window, &to);
    }
  }

  enum class Showing { Nothing, Text, Picture };

  WindowOptions options_;
  std::vector<std::string> message_lines_;  // shown over the bottom while not empty
  SDL_Window* window_ = nullptr;
  SDL_Surface* frame_ = nullptr;  // the picture shown, unscaled, in the window's format
  bool smooth_ = false;
  std::vector<uint8_t> shown_image_;
  KeyFeed keys_;
  SDL_Scancode swallowed_ = SDL_SCANCODE_UNKNOWN;
  Showing showing_ = Showing::Nothing;
  ShownScreen shown_text_;
  ShownScreen previous_text_;  // the text shown before shown_text_, if any, and its picture
  std::vector<uint8_t> previous_image_;
  PictureThrottle picture_throttle_{kPictureInterval};
  std::optional<Clock::time_point> blink_due_;
  Clock::time_point epoch_ = Clock::now();
  Clock::time_point last_pumped_{};
  int display_fd_ = -1;  // the X connection, watched instead of pumping on every wake
  bool drew_since_pump_ = false;
};

}  // namespace

std::unique_ptr<pc::Console> make_window_console(const WindowOptions& options) {
  return std::make_unique<WindowConsole>(options);
}

}  // namespace front::window
