#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pc/screen.h"

namespace front {

// What a front last showed, to tell whether the screen it is handed now
// (about 60 times a second, mostly unchanged) would look any different: the
// mode; in text mode the cells, the screen's size and the cursor where it
// shows (an unshown cursor's moves change nothing); in graphics mode the
// picture's size and bytes; and a few numbers of the front's own that also
// change its picture (its size, a blink phase).
class ShownScreen {
 public:
  using Extra = std::array<int, 2>;

  // Whether the screen, with `extra`, looks as the screen remembered.
  bool same(const pc::Screen& screen, Extra extra = {}) const;
  // Remembers the screen as shown.
  void remember(const pc::Screen& screen, Extra extra = {});
  // True, and remembers the screen, when it is not the same as the one
  // shown.
  bool changed(const pc::Screen& screen, Extra extra = {});
  // Nothing is known to be shown (the front's surface was cleared).
  void forget();

 private:
  using Head = std::array<int, 10>;
  static Head head_of(const pc::Screen& screen, Extra extra);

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
