/*
 * Sets up and draws on the text screen through BIOS video calls and the runtime's window routines,
 * and programs the rate of timer channel 0 through its ports. The cursor shape is the only state
 * kept here: init sets it, and SetCursor(true) applies it.
 */
#include "kwem/xcrt.h"

#include <vector>

#include "pc/program.h"

namespace kwem::xcrt {

namespace rt = pc::rt;

namespace {

constexpr uint8_t kPitChannel0Mode3 = 0x36;  // low then high byte, square wave, binary
constexpr uint8_t kHiddenCursorStart = 0x15;

uint8_t CursorStart = 0;
uint8_t CursorEnde = 0;

void video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  pc::intr(pc::vectors::kVideo, r);
}

// The order matters: the scan line choice takes effect at the next mode set, and the mode set
// loads its own font, so the 8x8 one comes last. 400 lines / 8 = 50 rows.
void set_text_mode_80x50() {
  video(0x1202, 0x0030);  // 400 scan lines for text modes
  video(0x0003);          // colour text, 80 columns
  video(0x1112, 0x0000);  // ROM 8x8 font into block 0: 50 rows
}

// One row of a box: `left`, n + 1 copies of `middle`, `right`.
void box_row(uint8_t left, uint8_t middle, uint8_t right, unsigned n) {
  std::vector<uint8_t> row(n + 3, middle);
  row.front() = left;
  row.back() = right;
  rt::write(row);
}

}  // namespace

void init() {
  rt::clear();
  CursorStart = 14;
  CursorEnde = 15;
  SetCursor(true);
}

void init_screen() {
  // No handler may draw while the mode and the font change.
  pc::cli();
  set_text_mode_80x50();
  set_text_mode_80x50();
  pc::sti();
  rt::window(1, 1, 80, 50);
  rt::clear();
}

bool SetColor(uint8_t Vordergrund, uint8_t Hintergrund) {
  rt::set_foreground(Vordergrund);
  rt::set_background(Hintergrund);
  return true;
}

bool BOX(uint8_t StartX, uint8_t StartY, uint8_t EndeX, uint8_t EndeY, bool Double,
         uint8_t FillChar) {
  // Each set has six characters: four corners (top left, top right, bottom left, bottom right),
  // then horizontal and vertical.
  const uint8_t* c = BoxChar + (Double ? 6 : 0);
  // box_row writes n + 3 characters: StartX = 10 and EndeX = 20 give n = 8 and a row of 11,
  // columns 10 to 20. EndeX must be at least StartX + 2, or n wraps to a large value.
  const unsigned n = uint8_t(EndeX - StartX - 2);
  rt::position(StartX, StartY);
  box_row(c[0], c[4], c[1], n);
  const int first = uint8_t(StartY + 1);
  const int last = uint8_t(EndeY - 1);
  for (int r = first; r <= last; ++r) {
    rt::position(StartX, r);
    box_row(c[5], FillChar, c[5], n);
  }
  rt::position(StartX, EndeY);
  box_row(c[2], c[4], c[3], n);
  return true;
}

bool SetCursorSize(uint8_t Start, uint8_t Ende) {
  video(0x0100, 0, uint16_t(Start << 8 | Ende));
  return true;
}

// Showing the cursor brings back the shape from init, not the last one given to SetCursorSize.
bool SetCursor(bool Mode) {
  return Mode ? SetCursorSize(CursorStart, CursorEnde) : SetCursorSize(kHiddenCursorStart, 0);
}

void GetCurPos(uint8_t Seite, uint8_t& XPos, uint8_t& YPos) {
  pc::Regs r;
  r.ax = 0x0300;
  r.set_bh(Seite);
  pc::intr(pc::vectors::kVideo, r);
  XPos = r.dl();
  YPos = r.dh();
}

void SetCurPos(uint8_t Seite, uint8_t X, uint8_t Y) {
  video(0x0200, uint16_t(Seite << 8), 0, uint16_t(Y << 8 | X));
}

void SetTimerFreq(uint16_t Freq) {
  if (Freq < kMinTimerFreq) {
    Freq = kMinTimerFreq;
  } else if (Freq > kMaxTimerFreq) {
    Freq = kMaxTimerFreq;
  }
  // The division rounds down, so the real rate is never below the one asked for. A divisor of
  // 0x1234 goes out as 0x34, then 0x12.
  const uint32_t divisor = kTimerInputHz / Freq;
  pc::port_out(pc::ports::kPitControl, kPitChannel0Mode3);
  pc::port_out(pc::ports::kPitChannel0, uint8_t(divisor));
  pc::port_out(pc::ports::kPitChannel0, uint8_t(divisor >> 8));
}

}  // namespace kwem::xcrt
