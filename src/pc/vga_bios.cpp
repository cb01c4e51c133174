/*
 * Answers INT 10h for the text screen by keeping the BIOS data area and the shared video state in
 * step; the only display memory it writes is the blanking at a mode set. The constructor hooks the
 * vector and sets the boot mode. A scan-line choice is merely stored until the next mode set
 * adopts it, and loading the 8x8 font derives the row count from the adopted value. The order for
 * 50 rows is therefore: select 400 lines, set mode 3, load the font.
 */
#include "pc/vga_bios.h"

#include "pc/bios_data.h"
#include "pc/layout.h"
#include "pc/ports.h"
#include "pc/trace.h"

namespace pc {

namespace {
constexpr uint32_t kTextMemoryBytes = 0x8000;
constexpr uint16_t kBlankCell = 0x0720;  // space, light grey on black
constexpr uint8_t kDefaultCursorStart = 6;
constexpr uint8_t kDefaultCursorEnd = 7;
constexpr int kModeRows = 25;  // the font height follows the scan lines
constexpr int kSmallFontHeight = 8;
}  // namespace

VgaBios::VgaBios(Machine& machine)
    : machine_(machine), code_(machine.code(), layout::kVideoBiosCodeSegment) {
  machine_.set_vector(vectors::kVideo, code_.add([this](Regs& r) { int10(r); }));
  set_text_mode(true);
}

void VgaBios::int10(Regs& r) {
  Memory& mem = machine_.memory();
  switch (r.ah()) {
    case 0x00:
      // Only text mode 3 is offered; bit 7 keeps the display memory.
      if ((r.al() & 0x7F) == kTextMode) {
        // AL=83h masks to mode 3 and keeps the characters on screen.
        set_text_mode(!(r.al() & 0x80));
      } else {
        trace::unmodelled("video mode %02Xh (the mode stays as it is)", r.al() & 0x7F);
      }
      return;
    case 0x01:
      set_cursor_shape(r.ch(), r.cl());
      return;
    case 0x02:
      mem.write8(bda::cursor_column_of_page(r.bh()), r.dl());
      mem.write8(bda::cursor_row_of_page(r.bh()), r.dh());
      return;
    case 0x03:
      r.set_dl(mem.read8(bda::cursor_column_of_page(r.bh())));
      r.set_dh(mem.read8(bda::cursor_row_of_page(r.bh())));
      r.set_cl(mem.read8(bda::kCursorEndLine));
      r.set_ch(mem.read8(bda::kCursorStartLine));
      return;
    case 0x0F:
      r.set_al(mem.read8(bda::kVideoMode));
      r.set_ah(uint8_t(bda::kTextColumns));
      r.set_bh(mem.read8(bda::kActivePage));
      return;
    case 0x11:
      if (r.al() == 0x12 || r.al() == 0x02) {
        load_8x8_font();
      } else {
        unknown_function(r);
      }
      return;
    case 0x12:
      if (r.bl() == 0x30) {
        select_scan_lines(r);
      } else {
        unknown_function(r);
      }
      return;
    case 0x4F:
      // With no adapter fitted the registers stay as they came, so AX still reads 4Fxxh and not
      // the 004Fh of success.
      if (machine_.video().vbe) machine_.video().vbe(r);
      return;
    default:
      unknown_function(r);
      return;
  }
}

void VgaBios::unknown_function(const Regs& r) {
  trace::unmodelled("video BIOS function %02Xh (AL=%02Xh BL=%02Xh; it does nothing)", r.ah(),
                    r.al(), r.bl());
}

void VgaBios::select_scan_lines(Regs& r) {
  static constexpr int kScanLines[] = {200, 350, 400};
  // Also guards the table index; AL and the stored choice then stay unchanged.
  if (r.al() > 2) return;
  selected_scan_lines_ = kScanLines[r.al()];
  r.set_al(0x12);  // function supported
}

void VgaBios::set_text_mode(bool clear) {
  Memory& mem = machine_.memory();
  VideoState& video = machine_.video();
  video.mode = Screen::Mode::Text;
  // Must precede set_rows() below, whose character height is computed from it.
  scan_lines_ = selected_scan_lines_;
  if (clear) {
    // The count is in words: 8000h bytes make 4000h cells, more than the 2000 a 25-row screen
    // shows.
    mem.fill_words({0, layout::kTextSegment}, kTextMemoryBytes / 2, kBlankCell);
  }
  mem.write8(bda::kVideoMode, kTextMode);
  mem.write16(bda::kColumns, bda::kTextColumns);
  mem.write16(bda::kPageOffset, 0);
  mem.write8(bda::kActivePage, 0);
  mem.write16(bda::kCrtcPort, ports::kColourCrtcIndex);
  mem.fill(bda::kCursorPositions, bda::kCursorPositionsBytes, 0);
  // 400 lines give a height of 16, 350 give 14 and 200 give 8.
  set_rows(kModeRows, scan_lines_ / kModeRows);
  set_cursor_shape(kDefaultCursorStart, kDefaultCursorEnd);
}

void VgaBios::load_8x8_font() {
  // 400 lines give 50 rows and 200 give 25; 350 give 43, the six lines left over being dropped.
  // Text and cursor position stay as they are.
  set_rows(scan_lines_ / kSmallFontHeight, kSmallFontHeight);
  set_cursor_shape(kDefaultCursorStart, kDefaultCursorEnd);
}

void VgaBios::set_rows(int rows, int char_height) {
  Memory& mem = machine_.memory();
  machine_.video().text_rows = rows;
  // Holds the last row's index: 49 for 50 rows.
  mem.write8(bda::kRowsMinusOne, uint8_t(rows - 1));
  mem.write8(bda::kCharHeight, uint8_t(char_height));
  // Two bytes per cell, so 50 rows take 8000 bytes.
  mem.write16(bda::kPageBytes, uint16_t(bda::kTextColumns * rows * 2));
}

// The shape is stored twice: AH=03h reads it back from the data area, while the video state serves
// the display. Values are not checked; a start with bit 20h set, or beyond the end, hides the
// cursor.
void VgaBios::set_cursor_shape(uint8_t start, uint8_t end) {
  VideoState& video = machine_.video();
  video.cursor_start = start;
  video.cursor_end = end;
  machine_.memory().write8(bda::kCursorEndLine, end);
  machine_.memory().write8(bda::kCursorStartLine, start);
}

}  // namespace pc
