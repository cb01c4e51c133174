#include "kwem/clock.h"

#include "kwem/rtc.h"
#include "kwem/xcrt.h"
#include "pc/program.h"

namespace kwem::clock {

namespace rt = pc::rt;

namespace {

constexpr uint16_t kTickFreq = 60;

pc::FarPtr OldInt_1ch;

int low_plus_one(uint16_t corner) { return (corner & 0xFF) + 1; }
int high_plus_one(uint16_t corner) { return (corner >> 8) + 1; }

// Runs on the stack of whatever it interrupted, with interrupts disabled; it
// leaves that code's window and cursor as it found them and the colours
// untouched. The timer handler that called it sends the EOI.
void Int_1ch(pc::Regs&) {
  xtypes::String Time = rtc::getRTCTime();
  const rt::WindowCorners corners = rt::window_corners();
  const uint16_t wmin = corners.min;
  const uint16_t wmax = corners.max;
  uint8_t XPos = 0;
  uint8_t YPos = 0;
  xcrt::GetCurPos(0, XPos, YPos);
  rt::window(1, 1, 80, 50);
  xcrt::SetCurPos(0, 68, 0);
  rt::write_char('[');
  rt::write(Time.bytes());
  rt::write_char(']');
  rt::window(low_plus_one(wmin), high_plus_one(wmin), low_plus_one(wmax), high_plus_one(wmax));
  xcrt::SetCurPos(0, XPos, YPos);
}

}  // namespace

void init() {
  OldInt_1ch = {};
  xcrt::SetTimerFreq(kTickFreq);
}

void init_clock() {
  OldInt_1ch = rt::get_int_vec(pc::vectors::kUserTimer);
  rt::set_int_vec(pc::vectors::kUserTimer, rt::code_address(Int_1ch));
}

void exit_clock() { rt::set_int_vec(pc::vectors::kUserTimer, OldInt_1ch); }

}  // namespace kwem::clock
