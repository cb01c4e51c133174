/*
 * Decides whether a screen would look different from the one last shown and, for a picture, which
 * rows to redraw. ShownScreen keeps a head (mode, sizes, cursor, look) beside a copy of the bytes,
 * and compares the bytes only when the heads agree. The free functions work on plain byte spans,
 * and PictureThrottle limits updates by time alone.
 */
#include "front/screen_changes.h"

#include <algorithm>

namespace front {

namespace {

std::span<const uint8_t> body_of(const pc::Screen& screen) {
  return screen.mode == pc::Screen::Mode::Graphics ? screen.pixels : screen.cells;
}

}  // namespace

ShownScreen::Head ShownScreen::head_of(const pc::Screen& screen, FrontLook look) {
  if (screen.mode == pc::Screen::Mode::Graphics) {
    return {.mode = screen.mode,
            .width = screen.width,
            .height = screen.height,
            .bytes_per_line = screen.bytes_per_line,
            .cursor = std::nullopt,
            .look = look};
  }
  return {.mode = screen.mode,
          .width = screen.columns,
          .height = screen.rows,
          .bytes_per_line = 0,
          .cursor = TextScreen(screen).cursor(),
          .look = look};
}

bool ShownScreen::same(const pc::Screen& screen, FrontLook look) const {
  // An empty head, as before the first remember or after forget, equals no screen, so the next one
  // counts as changed.
  return head_ && *head_ == head_of(screen, look) && std::ranges::equal(body_of(screen), body_);
}

void ShownScreen::remember(const pc::Screen& screen, FrontLook look) {
  head_ = head_of(screen, look);
  std::span<const uint8_t> body = body_of(screen);
  body_.assign(body.begin(), body.end());
}

bool ShownScreen::changed(const pc::Screen& screen, FrontLook look) {
  if (same(screen, look)) return false;
  remember(screen, look);
  return true;
}

void ShownScreen::forget() {
  head_.reset();
  body_.clear();
}

std::span<const uint8_t> picture_lines(const pc::Screen& screen) {
  if (!screen.has_whole_picture()) return {};
  return screen.pixels.first(size_t(screen.bytes_per_line) * screen.height);
}

std::pair<int, int> changed_rows(std::span<const uint8_t> now, std::span<const uint8_t> before,
                                 size_t line_bytes) {
  // `line_bytes` must not be 0, since it divides here.
  int rows = int(now.size() / line_bytes);
  if (before.size() != now.size()) return {0, rows};
  auto same = [&](int row) {
    size_t at = size_t(row) * line_bytes;
    return std::equal(now.begin() + at, now.begin() + at + line_bytes, before.begin() + at);
  };
  int top = 0;
  while (top < rows && same(top)) ++top;
  // If only rows 2 and 5 of 10 differ, the result is {2, 6}, equal rows between them included.
  // Identical pictures give {10, 10}, an empty range, because this scan stops at `top`.
  int bottom = rows;
  while (bottom > top && same(bottom - 1)) --bottom;
  return {top, bottom};
}

bool PictureThrottle::take(Clock::time_point now) {
  if (now < due_) return false;
  // Counting from `now` rather than from the old due time keeps a late update from being followed
  // by a burst.
  due_ = now + interval_;
  return true;
}

}  // namespace front
