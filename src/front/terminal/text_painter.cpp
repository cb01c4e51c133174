/*
 * Turns the text screen into a string of escape sequences and characters that brings the terminal
 * up to date. paint() picks the visible part with viewport_for, builds each row as text and sends
 * it only when it differs from what shown_rows_ holds. A clipped view gets a note below it. The
 * cursor comes last, since drawing rows moves it.
 */
#include "front/terminal/text_painter.h"

#include <algorithm>
#include <optional>

#include "front/terminal/wrapped_lines.h"
#include "front/text_screen.h"
#include "keymap/cp437.h"
#include "keymap/utf8.h"

namespace front::terminal {

namespace {

// The terminal cursor's shape (DECSCUSR, blinking): a block or an underline.
const char* cursor_shape(const TextCursor& cursor) {
  return cursor.is_block() ? "\x1b[1 q" : "\x1b[3 q";
}

}  // namespace

Viewport viewport_for(const pc::Screen& screen, int terminal_columns, int terminal_rows,
                      int note_rows) {
  if (terminal_columns >= screen.columns && terminal_rows >= screen.rows) {
    return {0, 0, screen.columns, screen.rows, false};
  }
  Viewport view;
  view.clipped = true;
  view.columns = std::clamp(terminal_columns, 1, screen.columns);
  view.rows = std::clamp(terminal_rows - note_rows, 1, screen.rows);
  // The cursor is centred, then the view is held inside the screen. An 80x25 screen in a 60x20
  // terminal with one note row shows 60x19 cells; a cursor at column 70, row 24 would give left 40
  // and top 15, which are held to 20 and 6.
  view.left = std::clamp(screen.cursor_column - view.columns / 2, 0, screen.columns - view.columns);
  view.top = std::clamp(screen.cursor_row - view.rows / 2, 0, screen.rows - view.rows);
  return view;
}

std::string TextPainter::paint(const pc::Screen& screen, int terminal_columns, int terminal_rows) {
  std::vector<std::string> note = note_rows(screen, terminal_columns, terminal_rows);
  Viewport view = viewport_for(screen, terminal_columns, terminal_rows, int(note.size()));
  bool dumb = depth_ == ColourDepth::None;
  std::string out(dumb ? "" : kHideCursor);  // no cursor flicker across the rows being drawn
  // forget() leaves no rows, so the next call clears the terminal and starts from empty strings,
  // against which the rows count as changed. A new height does the same.
  if (shown_rows_.size() != size_t(terminal_rows)) {
    shown_rows_.assign(size_t(std::max(terminal_rows, 0)), std::string());
    out += clear_screen(depth_);
  }
  for (int row = 0; row < view.rows; ++row) {
    std::string text = row_text(screen, view.top + row, view);
    if (text == shown_rows_[row]) continue;
    out += move_to(0, row) + text;
    shown_rows_[row] = std::move(text);
  }
  for (size_t line = 0; view.clipped && line < note.size(); ++line) {
    int row = view.rows + int(line);
    // In a 3-row terminal a 5-line note leaves one screen row, and the note's first two lines
    // appear.
    if (row >= terminal_rows) break;
    std::string& text = note[line];
    if (text == shown_rows_[row]) continue;
    out += move_to(0, row) + text;
    shown_rows_[row] = std::move(text);
  }
  return out + cursor_text(screen, view);
}

std::string TextPainter::row_text(const pc::Screen& screen, int row, const Viewport& view) const {
  std::string out;
  // No attribute is -1, so the first cell sets its colours. Attribute 0x9E gives foreground 14 on
  // background 1 with blink; the leading 0 in the sequence ends what the cell before had on, blink
  // included.
  int shown_attribute = -1;
  TextScreen text(screen);
  for (int column = view.left; column < view.left + view.columns; ++column) {
    TextCell cell = text.cell(column, row);
    if (cell.attribute != shown_attribute && depth_ != ColourDepth::None) {
      out += "\x1b[0;" + foreground_sgr(depth_, cell.foreground()) + ";" +
             background_sgr(depth_, cell.background()) + (cell.blinks() ? ";5m" : "m");
      shown_attribute = cell.attribute;
    }
    keymap::append_utf8(out, keymap::cp437_as_text(cell.character));
  }
  return out + std::string(reset_attributes(depth_));
}

std::string TextPainter::cursor_text(const pc::Screen& screen, const Viewport& view) const {
  std::optional<TextCursor> cursor = TextScreen(screen).cursor();
  if (!cursor) return "";
  // From screen to terminal position: column 70 with the view's left at 20 lands in column 50.
  int column = cursor->column - view.left;
  int row = cursor->row - view.top;
  bool in_view = column >= 0 && column < view.columns && row >= 0 && row < view.rows;
  if (!in_view) return "";
  if (depth_ == ColourDepth::None) return move_to(column, row);
  return move_to(column, row) + cursor_shape(*cursor) + std::string(kShowCursor);
}

std::vector<std::string> TextPainter::note_rows(const pc::Screen& screen, int terminal_columns,
                                                int terminal_rows) const {
  std::string note = " terminal " + std::to_string(terminal_columns) + "x" +
                     std::to_string(terminal_rows) + ": showing the part around the cursor; " +
                     "make it " + std::to_string(screen.columns) + "x" +
                     std::to_string(screen.rows) + " or larger to see the whole screen";
  std::vector<std::string> rows = wrapped_lines(note, terminal_columns);
  for (std::string& row : rows) {
    // The reset comes before the clear, so the rest of the row is not erased in reverse video.
    row = depth_ == ColourDepth::None
              ? row + std::string(kClearToRowEnd)
              : std::string(kReverseVideo) + row + std::string(kResetAttributes) +
                    std::string(kClearToRowEnd);
  }
  return rows;
}

}  // namespace front::terminal
