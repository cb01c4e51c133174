#pragma once
#include <cstdint>

#include "pc/code_map.h"
#include "pc/machine.h"

namespace pc {

// The video BIOS's text functions on INT 10h: mode 3 (80 columns, colour),
// the scan-line selection and the 8x8 font that together give 50 rows, the
// cursor shape, and the cursor position per page in the BIOS data area. The
// VBE functions (AH = 4Fh) go to the adapter's extension, when one is fitted.
// It never enables interrupts.
class VgaBios {
 public:
  static constexpr uint8_t kTextMode = 0x03;

  explicit VgaBios(Machine& machine);
  VgaBios(const VgaBios&) = delete;
  VgaBios& operator=(const VgaBios&) = delete;

  // What AH=00h AL=03h does; also the state at boot.
  void set_text_mode(bool clear);

 private:
  void int10(Regs& r);
  static void unknown_function(const Regs& r);
  void select_scan_lines(Regs& r);
  void load_8x8_font();
  void set_cursor_shape(uint8_t start, uint8_t end);
  void set_rows(int rows, int char_height);

  Machine& machine_;
  CodeSegment code_;
  int selected_scan_lines_ = 400;  // for the next mode set
  int scan_lines_ = 400;           // of the current mode
};

}  // namespace pc
