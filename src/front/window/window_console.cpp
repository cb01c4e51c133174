#include "front/window/window_console.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "front/render.h"
#include "front/window/fit.h"
#include "front/window/scan_codes.h"
#include "pc/errors.h"
#include "pc/machine.h"

namespace front::window {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "Tovrek PNG Image Viewer";
constexpr int kClosedExitCode = 1;
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 1024;
// Half periods of the cursor's and of attribute blink (about a VGA's).
constexpr auto kCursorBlink = std::chrono::milliseconds(250);
constexpr auto kCharacterBlink = std::chrono::milliseconds(500);
// While the viewer draws, the picture is looked at (and drawn) this often.
constexpr auto kPictureInterval = std::chrono::milliseconds(40);

std::runtime_error sdl_error(const std::string& what) {
  return std::runtime_error(what + ": " + SDL_GetError());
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

bool is_alt_enter(const SDL_KeyboardEvent& key) {
  return (key.keysym.mod & KMOD_ALT) &&
         (key.keysym.scancode == SDL_SCANCODE_RETURN ||
          key.keysym.scancode == SDL_SCANCODE_KP_ENTER);
}

bool any_blinking_cell(const pc::Screen& screen) {
  for (size_t at = 1; at < screen.cells.size(); at += 2) {
    if (screen.cells[at] & 0x80) return true;
  }
  return false;
}

// Whether the cursor shows at all: its shape must reach into the 8-line cell.
bool cursor_drawn(const pc::Screen& screen) {
  return screen.cursor_visible() && (screen.cursor_start & 0x1F) < 8;
}

class WindowConsole : public pc::Console {
 public:
  explicit WindowConsole(const WindowOptions& options) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // signals keep their usual effect
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw sdl_error("cannot open a window");
    int width = 0;
    int height = 0;
    initial_size(width, height);
    Uint32 flags = SDL_WINDOW_RESIZABLE | (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, flags);
    if (!window_) throw close_with(sdl_error("cannot open a window"));
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) throw close_with(sdl_error("cannot draw in the window"));
    SDL_StopTextInput();  // keys only, no input method
  }

  ~WindowConsole() override { close(); }

  void present(const pc::Screen& screen) override {
    handle_events();
    if (screen.mode == pc::Screen::Mode::Text) {
      present_text(screen);
    } else {
      present_picture(screen);
    }
  }

  void wait(pc::Machine& machine, std::optional<int64_t> next_event_ns) override {
    machine_ = &machine;
    bool sent = send(std::exchange(early_keys_, {}));
    if (handle_events() || sent) return;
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
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeout_ms)) {
      handle(event);
      handle_events();
    }
    if (blink_due_ && Clock::now() >= *blink_due_) present_text(machine.screen());
  }

 private:
  std::runtime_error close_with(std::runtime_error error) {
    close();
    return error;
  }

  void close() {
    for (SDL_Texture* texture : {text_texture_, picture_texture_}) {
      if (texture) SDL_DestroyTexture(texture);
    }
    text_texture_ = picture_texture_ = nullptr;
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Handles what is queued; true when keys went to the keyboard.
  bool handle_events() {
    bool sent = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) sent |= handle(event);
    return sent;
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
        if (is_alt_enter(event.key)) {
          if (!event.key.repeat) toggle_fullscreen();
          swallowed_ = event.key.keysym.scancode;
          return false;
        }
        return send(set1_bytes(event.key.keysym.scancode, true));
      case SDL_KEYUP:
        if (event.key.keysym.scancode == swallowed_) {
          swallowed_ = SDL_SCANCODE_UNKNOWN;
          return false;
        }
        return send(set1_bytes(event.key.keysym.scancode, false));
      default:
        return false;
    }
  }

  bool send(const std::vector<uint8_t>& bytes) {
    if (!machine_) {  // typed before the program first waited
      early_keys_.insert(early_keys_.end(), bytes.begin(), bytes.end());
      return false;
    }
    if (bytes.empty() || !machine_->keyboard_input()) return false;
    for (uint8_t byte : bytes) machine_->keyboard_input()->send(byte);
    return true;
  }

  void toggle_fullscreen() {
    bool fullscreen = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    draw();
  }

  void present_text(const pc::Screen& screen) {
    auto now = Clock::now();
    BlinkPhase phase{(now - epoch_) / kCharacterBlink % 2 == 0,
                     (now - epoch_) / kCursorBlink % 2 == 0};
    bool blinks = cursor_drawn(screen) || any_blinking_cell(screen);
    blink_due_.reset();
    if (blinks) {
      auto half = cursor_drawn(screen) ? kCursorBlink : kCharacterBlink;
      blink_due_ = epoch_ + ((now - epoch_) / half + 1) * half;
    }
    TextState state{std::vector<uint8_t>(screen.cells.begin(), screen.cells.end()),
                    screen.rows,         screen.cursor_column,
                    screen.cursor_row,   screen.cursor_start,
                    screen.cursor_end,   blinks ? phase.characters_on : true,
                    blinks ? phase.cursor_on : true};
    if (showing_ == Showing::Text && state == shown_text_) return;
    RgbImage image = render_text(screen, phase);
    text_texture_ = texture(text_texture_, SDL_PIXELFORMAT_RGB24, image.width, image.height,
                            SDL_ScaleModeNearest);
    SDL_UpdateTexture(text_texture_, nullptr, image.rgb.data(), image.width * 3);
    shown_text_ = std::move(state);
    showing_ = Showing::Text;
    draw();
  }

  void present_picture(const pc::Screen& screen) {
    auto now = Clock::now();
    if (showing_ == Showing::Picture && now < picture_due_) return;
    picture_due_ = now + kPictureInterval;
    blink_due_.reset();
    if (screen.width <= 0 || screen.height <= 0 ||
        screen.pixels.size() < size_t(screen.bytes_per_line) * screen.height) {
      return;
    }
    if (showing_ == Showing::Picture &&
        std::equal(screen.pixels.begin(), screen.pixels.end(), shown_pixels_.begin(),
                   shown_pixels_.end())) {
      return;
    }
    shown_pixels_.assign(screen.pixels.begin(), screen.pixels.end());
    picture_texture_ = texture(picture_texture_, SDL_PIXELFORMAT_BGR24, screen.width,
                               screen.height, SDL_ScaleModeLinear);
    SDL_UpdateTexture(picture_texture_, nullptr, screen.pixels.data(), screen.bytes_per_line);
    showing_ = Showing::Picture;
    draw();
  }

  // A streaming texture of the given size, made anew when the size changed.
  SDL_Texture* texture(SDL_Texture* current, Uint32 format, int width, int height,
                       SDL_ScaleMode scale_mode) {
    int w = 0;
    int h = 0;
    if (current && SDL_QueryTexture(current, nullptr, nullptr, &w, &h) == 0 && w == width &&
        h == height) {
      return current;
    }
    if (current) SDL_DestroyTexture(current);
    SDL_Texture* made =
        SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!made) throw sdl_error("cannot draw in the window");
    SDL_SetTextureScaleMode(made, scale_mode);
    return made;
  }

  void draw() {
    SDL_Texture* shown = showing_ == Showing::Text      ? text_texture_
                         : showing_ == Showing::Picture ? picture_texture_
                                                        : nullptr;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    int width = 0;
    int height = 0;
    if (shown && SDL_QueryTexture(shown, nullptr, nullptr, &width, &height) == 0) {
      int area_width = 0;
      int area_height = 0;
      SDL_GetRendererOutputSize(renderer_, &area_width, &area_height);
      Rect r = fit_picture(width, height, area_width, area_height);
      SDL_Rect target{r.x, r.y, r.width, r.height};
      SDL_RenderCopy(renderer_, shown, nullptr, &target);
    }
    SDL_RenderPresent(renderer_);
  }

  struct TextState {
    std::vector<uint8_t> cells;
    int rows = 0, cursor_column = 0, cursor_row = 0, cursor_start = 0, cursor_end = 0;
    bool characters_on = true, cursor_on = true;
    bool operator==(const TextState&) const = default;
  };
  enum class Showing { Nothing, Text, Picture };

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* text_texture_ = nullptr;
  SDL_Texture* picture_texture_ = nullptr;
  pc::Machine* machine_ = nullptr;
  std::vector<uint8_t> early_keys_;
  SDL_Scancode swallowed_ = SDL_SCANCODE_UNKNOWN;
  Showing showing_ = Showing::Nothing;
  TextState shown_text_;
  std::vector<uint8_t> shown_pixels_;
  Clock::time_point picture_due_{};
  std::optional<Clock::time_point> blink_due_;
  Clock::time_point epoch_ = Clock::now();
};

}  // namespace

std::unique_ptr<pc::Console> make_window_console(const WindowOptions& options) {
  return std::make_unique<WindowConsole>(options);
}

}  // namespace front::window
