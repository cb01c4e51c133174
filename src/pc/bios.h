#pragma once
#include <cstdint>

#include "pc/bios_data.h"
#include "pc/code_map.h"
#include "pc/far_ptr.h"
#include "pc/layout.h"
#include "pc/machine.h"

namespace pc {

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
