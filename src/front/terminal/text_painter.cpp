/*
 * Turns the text screen into one string of escape sequences that brings the terminal up to date.
 * paint picks the viewport, builds each visible row as a complete string and compares it with the
 * one kept in shown_rows_, adding only those that differ. The cursor comes last, because drawing
 * rows moves it. shown_rows_ records what was returned, not what arrived, so the caller has to
 * send each result and call forget when something else changes the terminal.
 */
#include "front/terminal/text_painter.h"

#include <algorithm>

#include "keymap/cp437.h"
#include "keymap/utf8.h"

namespace front::terminal {

namespace {

constexpr uint8_t kBlinkBit = 0x80;
constexpr int kCellScanLines = 8;

// The terminal cursor's shape (DECSCUSR, blinking): a block when the
// program's cursor covers half the cell or more, else an underline.
const char* cursor_shape(const pc::Screen& screen) {
  // Lines past the cell are cut to 7: start 6, end 7 gives 2 lines, an underline; start 0, end 7
  // gives 8, a block.
  int start = std::min(screen.cursor_start & 0x1F, kCellScanLines - 1);
  int end = std::min(screen.cursor_end & 0x1F, kCellScanLines - 1);
  return end - start + 1 >= kCellScanLines / 2 ? "\x1b[1 q" : "\x1b[3 q";
}

}  // namespace

bool cursor_shown(const pc::Screen& screen) {
  return screen.cursor_visible() && (screen.cursor_start & 0x1F) < kCellScanLines;
}

Viewport viewport_for(const pc::Screen& screen, int terminal_columns, int terminal_rows) {
  if (terminal_columns >= screen.columns && terminal_rows >= screen.rows) {
    return {0, 0, screen.columns, screen.rows, false};
  }
  Viewport view;
  // For an 80x25 screen on a 60x20 terminal the view is 60x19. A cursor at column 70, row 10 gives
  // left = clamp(40, 0, 20) = 20 and top = clamp(1, 0, 6) = 1, so the view stops at the screen's
  // edge.
  view.clipped = true;
  view.columns = std::clamp(terminal_columns, 1, screen.columns);
  view.rows = std::clamp(terminal_rows - 1, 1, screen.rows);
  view.left = std::clamp(screen.cursor_column - view.columns / 2, 0, screen.columns - view.columns);
  view.top = std::clamp(screen.cursor_row - view.rows / 2, 0, screen.rows - view.rows);
  return view;
}

std::string TextPainter::paint(const pc::Screen& screen, int terminal_columns, int terminal_rows) {
  Viewport view = viewport_for(screen, terminal_columns, terminal_rows);
  bool dumb = depth_ == ColourDepth::None;
  std::string out = dumb ? "" : "\x1b[?25l";  // no cursor flicker across the rows being drawn
  // The sizes differ after a change of height or after forget. Emptying the remembered rows makes
  // each one count as changed.
  if (shown_rows_.size() != size_t(terminal_rows)) {
    shown_rows_.assign(size_t(std::max(terminal_rows, 0)), std::string());
    out += dumb ? "\x1b[2J" : "\x1b[0m\x1b[2J";
  }
  for (int row = 0; row < view.rows; ++row) {
    std::string text = row_text(screen, view.top + row, view);
    if (text == shown_rows_[row]) continue;
    out += move_to(0, row) + text;
    shown_rows_[row] = std::move(text);
  }
  if (view.clipped && terminal_rows > view.rows) {
    std::string note = note_text(screen, terminal_columns, terminal_rows);
    if (note != shown_rows_[view.rows]) {
      out += move_to(0, view.rows) + note;
      shown_rows_[view.rows] = std::move(note);
    }
  }
  return out + cursor_text(screen, view);
}

std::string TextPainter::row_text(const pc::Screen& screen, int row, const Viewport& view) const {
  std::string out;
  // No attribute byte equals -1, so each coloured row sets its own colours and can be sent without
  // its neighbours.
  int shown_attribute = -1;
  for (int column = view.left; column < view.left + view.columns; ++column) {
    size_t at = (size_t(row) * screen.columns + column) * 2;
    uint8_t character = at + 1 < screen.cells.size() ? screen.cells[at] : ' ';
    uint8_t attribute = at + 1 < screen.cells.size() ? screen.cells[at + 1] : 0x07;
    if (attribute != shown_attribute && depth_ != ColourDepth::None) {
      // The leading 0 ends an earlier cell's blink. Attribute 9Eh is foreground 14 on background
      // 1, blinking.
      out += "\x1b[0;" + foreground_sgr(depth_, attribute & 0x0F) + ";" +
             background_sgr(depth_, (attribute >> 4) & 0x07) +
             (attribute & kBlinkBit ? ";5m" : "m");
      shown_attribute = attribute;
    }
    keymap::append_utf8(out, keymap::cp437_as_text(character));
  }
  return depth_ == ColourDepth::None ? out : out + "\x1b[0m";
}

std::string TextPainter::cursor_text(const pc::Screen& screen, const Viewport& view) const {
  int column = screen.cursor_column - view.left;
  int row = screen.cursor_row - view.top;
  bool in_view = column >= 0 && column < view.columns && row >= 0 && row < view.rows;
  // In colour modes the empty string leaves the cursor hidden, as paint began by hiding it.
  if (!cursor_shown(screen) || !in_view) return "";
  if (depth_ == ColourDepth::None) return move_to(column, row);
  return move_to(column, row) + cursor_shape(screen) + "\x1b[?25h";
}

std::string TextPainter::note_text(const pc::Screen& screen, int terminal_columns,
                                   int terminal_rows) const {
  std::string note = " terminal " + std::to_string(terminal_columns) + "x" +
                     std::to_string(terminal_rows) + ": showing the part around the cursor; " +
                     "make it " + std::to_string(screen.columns) + "x" +
                     std::to_string(screen.rows) + " or larger to see the whole screen ";
  // Cut to the terminal's width so that the note cannot wrap onto another line.
  note.resize(std::min(note.size(), size_t(std::max(terminal_columns, 0))));  // ASCII
  if (depth_ == ColourDepth::None) return note + "\x1b[K";
  return "\x1b[0;7m" + note + "\x1b[0m\x1b[K";
}

}  // namespace front::terminal
