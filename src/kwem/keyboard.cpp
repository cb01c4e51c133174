/*
 * Reads one typed line at a time, with the work split between a waiting foreground and an
 * interrupt handler. read_line empties the shared line, installs the handler and idles until
 * Running drops to 0. Meanwhile each keyboard byte passes through Input, which updates KeyState
 * and may change InputBuffer, and then echo redraws the line. A press of Enter skips both and
 * clears Running. Once the old vector is back, the line is copied to the caller and the shared
 * buffer is wiped.
 */
#include "kwem/keyboard.h"

#include <atomic>

#include "kwem/xcrt.h"
#include "pc/program.h"

namespace kwem::keyboard {

namespace rt = pc::rt;
using xtypes::PString;

String InputBuffer;
std::array<uint8_t, 128> KeyState{};

namespace {

constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kKeyboardAcknowledge = 0x80;
constexpr uint8_t kBreakBit = 0x80;
constexpr uint8_t kEnter = 0x1C;
constexpr uint8_t kBackspace = 0x0E;
constexpr uint8_t kLeftShift = 0x2A;
constexpr uint8_t kRightShift = 0x36;
constexpr uint8_t kAlt = 0x38;
constexpr uint8_t kCtrl = 0x1D;

using KeyTable = std::array<PString<1>, 128>;

// One scan code's characters without modifier, with Shift, Alt and Ctrl;
// 0 marks an empty entry (no table holds the byte 00h).
struct KeyRow {
  uint8_t scan_code, plain, shift, alt, ctrl;
};

// Row order is free, since make_table files each row under its scan code. Code 10h, for example,
// gives 71h 'q', 51h 'Q' with Shift, 40h '@' with Alt and nothing with Ctrl.
constexpr KeyRow kGermanLayout[] = {
    {0x02, 0x31, 0x21, 0x01, 0x11}, {0x03, 0x32, 0x22, 0x02, 0x1F}, {0x04, 0x33, 0x15, 0x03, 0x1E},
    {0x05, 0x34, 0x24, 0x04, 0x10}, {0x06, 0x35, 0x25, 0x05, 0x1B}, {0x07, 0x36, 0x26, 0x06, 0x19},
    {0x08, 0x37, 0x2F, 0x7B, 0x18}, {0x09, 0x38, 0x28, 0x5B, 0x1A}, {0x0A, 0x39, 0x29, 0x5D, 0},
    {0x0B, 0x30, 0x3D, 0x7D, 0},    {0x0C, 0xE1, 0x3F, 0x5C, 0},    {0x0D, 0, 0x60, 0, 0},
    {0x10, 0x71, 0x51, 0x40, 0},    {0x11, 0x77, 0x57, 0, 0},       {0x12, 0x65, 0x45, 0, 0},
    {0x13, 0x72, 0x52, 0, 0},       {0x14, 0x74, 0x54, 0, 0},       {0x15, 0x7A, 0x5A, 0, 0},
    {0x16, 0x75, 0x55, 0, 0},       {0x17, 0x69, 0x49, 0, 0},       {0x18, 0x6F, 0x4F, 0xEA, 0},
    {0x19, 0x70, 0x50, 0xE8, 0},    {0x1A, 0x81, 0x9A, 0, 0},       {0x1B, 0x2B, 0x2A, 0x7E, 0},
    {0x1E, 0x61, 0x41, 0xE0, 0},    {0x1F, 0x73, 0x53, 0xE5, 0},    {0x20, 0x64, 0x44, 0, 0},
    {0x21, 0x66, 0x46, 0, 0},       {0x22, 0x67, 0x47, 0, 0},       {0x23, 0x68, 0x48, 0, 0},
    {0x24, 0x6A, 0x4A, 0, 0},       {0x25, 0x6B, 0x4B, 0, 0},       {0x26, 0x6C, 0x4C, 0, 0},
    {0x27, 0x94, 0x99, 0, 0},       {0x28, 0x84, 0x8E, 0, 0},       {0x29, 0x5E, 0xF8, 0, 0},
    {0x2B, 0x23, 0x27, 0, 0},       {0x2C, 0x79, 0x59, 0, 0},       {0x2D, 0x78, 0x58, 0, 0},
    {0x2E, 0x63, 0x43, 0xE2, 0},    {0x2F, 0x76, 0x56, 0, 0},       {0x30, 0x62, 0x42, 0xE1, 0},
    {0x31, 0x6E, 0x4E, 0, 0},       {0x32, 0x6D, 0x4D, 0xE6, 0},    {0x33, 0x2C, 0x3B, 0, 0},
    {0x34, 0x2E, 0x3A, 0, 0},       {0x35, 0x2D, 0x5F, 0, 0},       {0x37, 0x2A, 0, 0, 0},
    {0x39, 0x20, 0xB1, 0xDB, 0xFF}, {0x47, 0x37, 0, 0xC9, 0},       {0x48, 0x38, 0, 0xCD, 0},
    {0x49, 0x39, 0, 0xBB, 0},       {0x4A, 0x2D, 0, 0, 0},          {0x4B, 0x34, 0, 0xBA, 0},
    {0x4C, 0x35, 0, 0, 0},          {0x4D, 0x36, 0, 0xBA, 0},       {0x4E, 0x2B, 0, 0, 0},
    {0x4F, 0x31, 0, 0xC8, 0},       {0x50, 0x32, 0, 0xCD, 0},       {0x51, 0x33, 0, 0xBC, 0},
    {0x52, 0x30, 0, 0, 0},          {0x53, 0x2C, 0, 0, 0},          {0x56, 0x3C, 0x3E, 0x7C, 0x3E},
    {0x7F, 0x20, 0x20, 0x20, 0},
};

constexpr KeyTable make_table(uint8_t KeyRow::*column) {
  KeyTable table{};
  for (const KeyRow& row : kGermanLayout) {
    // Skipped entries keep length 0, which append takes as "no character".
    if (row.*column == 0) continue;
    table[row.scan_code].length = 1;
    table[row.scan_code].chars[0] = row.*column;
  }
  return table;
}

constexpr KeyTable key = make_table(&KeyRow::plain);
constexpr KeyTable shift_key = make_table(&KeyRow::shift);
constexpr KeyTable alt_key = make_table(&KeyRow::alt);
constexpr KeyTable ctrl_key = make_table(&KeyRow::ctrl);

uint8_t CursorXPos = 0;
uint8_t CursorYPos = 0;
bool Password = false;
int16_t Running = 0;  // written by the handler, polled by the foreground
pc::FarPtr OldInt_09h;

// A full string drops what would pass its 255th character.
void append(const PString<1>& entry) {
  if (entry.length > 0) InputBuffer.push_back(entry[0]);
}

// Shift wins over Alt, and Alt over Ctrl. Backspace deletes only while none of them is down; the
// modifier tables have no entry for it, so Shift with Backspace changes nothing.
void translate(uint8_t scan_code) {
  if (KeyState[kLeftShift] + KeyState[kRightShift] > 0) {
    append(shift_key[scan_code]);
  } else if (KeyState[kAlt] > 0) {
    append(alt_key[scan_code]);
  } else if (KeyState[kCtrl] > 0) {
    append(ctrl_key[scan_code]);
  } else if (scan_code == kBackspace) {
    InputBuffer.pop_back();
  } else {
    append(key[scan_code]);
  }
}

// Rewrites the whole line, then a blank over a character Backspace removed,
// and leaves the cursor on that blank.
void echo() {
  xcrt::SetCurPos(0, CursorXPos, CursorYPos);
  String line;
  for (uint8_t c : InputBuffer.bytes()) line.push_back(Password ? uint8_t('*') : c);
  rt::write(line.bytes());
  rt::write_char(' ');
  uint8_t XPos = 0;
  uint8_t YPos = 0;
  xcrt::GetCurPos(0, XPos, YPos);
  // Writing left the cursor one past the blank. For "ab" started at column 10, the blank lands on
  // 12 and the cursor goes from 13 back to 12.
  xcrt::SetCurPos(0, uint8_t(XPos - 1), YPos);
}

// Pulses bit 7 and leaves the other bits as they were read: 30h goes out as B0h, then as 30h.
void acknowledge_keyboard() {
  const uint8_t control = pc::port_in(pc::ports::kSystemControl);
  pc::port_out(pc::ports::kSystemControl, control | kKeyboardAcknowledge);
  pc::port_out(pc::ports::kSystemControl, control & ~kKeyboardAcknowledge);
}

// Entered with interrupts disabled; the interrupt return enables them again.
// Never chains to OldInt_09h: no other keyboard handler sees the line.
void Int_09h(pc::Regs&) {
  const uint8_t scan_code = pc::port_in(pc::ports::kKeyboardData);
  if (scan_code == kEnter) {
    std::atomic_ref(Running).store(0);
  } else {
    Input(scan_code);
    echo();
  }
  acknowledge_keyboard();
  pc::port_out(pc::ports::kMasterPicCommand, kEndOfInterrupt);
}

void init_keyboard() {
  // Saved before the change, or exit_keyboard would put this handler back instead of the former
  // one.
  OldInt_09h = rt::get_int_vec(pc::vectors::kKeyboard);
  rt::set_int_vec(pc::vectors::kKeyboard, rt::code_address(Int_09h));
}

void exit_keyboard() { rt::set_int_vec(pc::vectors::kKeyboard, OldInt_09h); }

void read_line(bool password, String& line) {
  // Set before the handler is installed: an Enter served earlier would have its 0 overwritten, and
  // the loop would wait for another.
  std::atomic_ref(Running).store(1);
  InputBuffer = String();
  Password = password;
  xcrt::SetCursorSize(16, 16);
  // Where the echo starts, taken before the handler is in place: a key that
  // is already waiting is served at once and must not echo at the old spot.
  xcrt::GetCurPos(0, CursorXPos, CursorYPos);
  init_keyboard();
  while (std::atomic_ref(Running).load() > 0) pc::idle();
  // The handler goes first, so that no key can change the buffer during the copy and the wipe.
  exit_keyboard();
  line = InputBuffer;
  wipe_line();
}

}  // namespace

void init() {
  InputBuffer = String();
  KeyState.fill(0);
  CursorXPos = 0;
  CursorYPos = 0;
  Password = false;
  Running = 0;
  OldInt_09h = {};
}

void GetString(String& line) { read_line(false, line); }
void GetPassword(String& line) { read_line(true, line); }

void wipe_line() { xtypes::secure_wipe(InputBuffer); }

void Input(uint8_t scan_code) {
  // Only a press of a key that was up counts, so auto-repeat adds nothing: 1Eh adds 'a', a second
  // 1Eh is ignored, and 9Eh marks the key up again. The break bit is tested first because a
  // release byte would index past the 128 entries.
  if ((scan_code & kBreakBit) == 0 && KeyState[scan_code] == 0) translate(scan_code);
  // An E0h prefix merely clears entry 60h, so the right Alt key, sent as E0h 38h, acts like the
  // left one.
  KeyState[scan_code & 0x7F] = (scan_code & kBreakBit) ? 0 : 1;
}

}  // namespace kwem::keyboard
