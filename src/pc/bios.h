#pragma once
#include <cstdint>

#include "pc/code_map.h"
#include "pc/far_ptr.h"
#include "pc/layout.h"
#include "pc/machine.h"

namespace pc {

// Fields of the BIOS data area at 0040:0000 that the PC uses.
namespace bda {
constexpr FarPtr at(uint16_t offset) { return {offset, layout::kBiosDataSegment}; }
constexpr FarPtr kEquipment = at(0x10);
constexpr FarPtr kMemoryKiB = at(0x13);
constexpr FarPtr kShiftFlags = at(0x17);
constexpr FarPtr kKeyBufferHead = at(0x1A);
constexpr FarPtr kKeyBufferTail = at(0x1C);
constexpr uint16_t kKeyBufferStart = 0x1E;  // 16 words up to 003Dh
constexpr uint16_t kKeyBufferEnd = 0x3E;
constexpr FarPtr kVideoMode = at(0x49);
constexpr FarPtr kColumns = at(0x4A);
constexpr FarPtr kPageBytes = at(0x4C);
constexpr FarPtr kPageOffset = at(0x4E);
constexpr FarPtr kCursorPositions = at(0x50);  // 8 pages: column byte, then row byte
constexpr FarPtr kCursorShape = at(0x60);      // end line, then start line
constexpr FarPtr kActivePage = at(0x62);
constexpr FarPtr kCrtcPort = at(0x63);
constexpr FarPtr kTickCount = at(0x6C);
constexpr FarPtr kMidnightFlag = at(0x70);
constexpr FarPtr kKeyBufferStartField = at(0x80);
constexpr FarPtr kKeyBufferEndField = at(0x82);
constexpr FarPtr kRowsMinusOne = at(0x84);
constexpr FarPtr kCharHeight = at(0x85);
constexpr FarPtr kKeyboardFlags3 = at(0x96);  // bit 1: the last byte was E0h
constexpr FarPtr cursor_of_page(uint8_t page) { return kCursorPositions + uint32_t(page & 7) * 2; }
}  // namespace bda

// The system BIOS: a dummy interrupt return on every vector, the default
// handlers of the sixteen hardware interrupts (an EOI to the right
// controllers), the timer tick (INT 08h, chaining INT 1Ch), the keyboard
// interrupt (INT 09h) with its key buffer and shift flags, and the keyboard
// service INT 16h. The video BIOS is a separate ROM (VgaBios).
class Bios {
 public:
  static constexpr uint32_t kTicksPerDay = 0x1800B0;

  // `seconds_of_day`: the CMOS time at boot, from which the tick count starts.
  Bios(Machine& machine, int seconds_of_day);
  Bios(const Bios&) = delete;
  Bios& operator=(const Bios&) = delete;

  uint32_t tick_count() { return machine_.memory().read32(bda::kTickCount); }
  // Number of keys in the BIOS key buffer.
  int buffered_keys();

  // Scan code and character for a make code, as the US layout gives them
  // under the shift flags; nullopt for keys that are only modifiers.
  static std::optional<uint16_t> translate(uint8_t scan_code, uint8_t shift_flags);

 private:
  void install_default_handlers();
  void init_data_area(int seconds_of_day);
  void int08_timer(Regs&);
  void int09_keyboard(Regs&);
  void int16_keyboard_service(Regs& r);
  void keyboard_byte(uint8_t byte);
  bool push_key(uint16_t key);
  std::optional<uint16_t> peek_key();
  void pop_key();
  void end_of_interrupt(int irq);

  Machine& machine_;
  CodeSegment code_;
};

}  // namespace pc
