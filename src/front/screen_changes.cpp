#include "front/screen_changes.h"

#include <algorithm>

#include "front/text_screen.h"

namespace front {

namespace {

std::span<const uint8_t> body_of(const pc::Screen& screen) {
  return screen.mode == pc::Screen::Mode::Graphics ? screen.pixels : screen.cells;
}

}  // namespace

ShownScreen::Head ShownScreen::head_of(const pc::Screen& screen, Extra extra) {
  if (screen.mode == pc::Screen::Mode::Graphics) {
    return {1, screen.width, screen.height, screen.bytes_per_line, 0, 0, 0, 0, extra[0], extra[1]};
  }
  std::optional<TextCursor> cursor = TextScreen(screen).cursor();
  TextCursor at = cursor.value_or(TextCursor{});
  return {0,      screen.columns, screen.rows,  bool(cursor), at.column,
          at.row, at.first_line,  at.last_line, extra[0],     extra[1]};
}

bool ShownScreen::same(const pc::Screen& screen, Extra extra) const {
  return head_ && *head_ == head_of(screen, extra) && std::ranges::equal(body_of(screen), body_);
}

void ShownScreen::remember(const pc::Screen& screen, Extra extra) {
  head_ = head_of(screen, extra);
  std::span<const uint8_t> body = body_of(screen);
  body_.assign(body.begin(), body.end());
}

bool ShownScreen::changed(const pc::Screen& screen, Extra extra) {
  if (same(screen, extra)) return false;
  remember(screen, extra);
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
  int rows = int(now.size() / line_bytes);
  if (before.size() != now.size()) return {0, rows};
  auto same = [&](int row) {
    size_t at = size_t(row) * line_bytes;
    return std::equal(now.begin() + at, now.begin() + at + line_bytes, before.begin() + at);
  };
  int top = 0;
  while (top < rows && same(top)) ++top;
  int bottom = rows;
  while (bottom > top && same(bottom - 1)) --bottom;
  return {top, bottom};
}

bool PictureThrottle::take(Clock::time_point now) {
  if (now < due_) return false;
  due_ = now + interval_;
  return true;
}

}  // namespace front
