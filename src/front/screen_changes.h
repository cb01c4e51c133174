#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "front/text_screen.h"
#include "pc/screen.h"

namespace front {

// What a front last showed, to tell whether the screen it is handed now
// (about 60 times a second, mostly unchanged) would look any different: the
// mode; in text mode the cells, the screen's size and the cursor where it
// shows (an unshown cursor's moves change nothing); in graphics mode the
// picture's size and bytes; and a few numbers of the front's own that also
// change its picture (its size, a blink phase).
// The front's own numbers that change how it shows a screen: the
// terminal's size, or the halves of the blink cycles that hide something.
struct FrontLook {
  int columns = 0;
  int rows = 0;
  bool cursor_hidden = false;
  bool characters_hidden = false;

  bool operator==(const FrontLook&) const = default;
};

class ShownScreen {
 public:
  // Whether the screen, with `look`, looks as the screen remembered.
  bool same(const pc::Screen& screen, FrontLook look = {}) const;
  // Remembers the screen as shown.
  void remember(const pc::Screen& screen, FrontLook look = {});
  // True, and remembers the screen, when it is not the same as the one
  // shown.
  bool changed(const pc::Screen& screen, FrontLook look = {});
  // Nothing is known to be shown (the front's surface was cleared).
  void forget();

 private:
  // All but the bytes that tells two screens apart.
  struct Head {
    pc::Screen::Mode mode = pc::Screen::Mode::Text;
    int width = 0;                     // text: columns; graphics: pixels
    int height = 0;                    // text: rows; graphics: lines
    int bytes_per_line = 0;            // graphics only
    std::optional<TextCursor> cursor;  // text only, where it shows
    FrontLook look;

    bool operator==(const Head&) const = default;
  };
  static Head head_of(const pc::Screen& screen, FrontLook look);

  std::optional<Head> head_;
  std::vector<uint8_t> body_;  // the cells or the picture's bytes
};

// The graphics screen's bytes, `height` lines of `bytes_per_line`; empty
// unless the screen has its whole picture (pc::Screen::has_whole_picture).
std::span<const uint8_t> picture_lines(const pc::Screen& screen);

// The rows [top, bottom) in which two pictures of `line_bytes` a row differ;
// all rows when their sizes differ.
std::pair<int, int> changed_rows(std::span<const uint8_t> now, std::span<const uint8_t> before,
                                 size_t line_bytes);

// At most one picture update per interval while the viewer draws it: the
// picture changes line by line, and drawing it whole each time would cost
// more than the drawing.
class PictureThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PictureThrottle(Clock::duration interval) : interval_(interval) {}

  // Whether an update is due at `now`; if so, the next one is an interval on.
  bool take(Clock::time_point now);
  // The next update is due at once (a fresh surface).
  void reset() { due_ = {}; }

 private:
  Clock::duration interval_;
  Clock::time_point due_{};
};

}  // namespace front
