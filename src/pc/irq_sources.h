#pragma once
#include <cstdint>

#include "pc/pic8259.h"

namespace pc {

// Devices that the program never uses but that may interrupt it: a PS/2
// mouse on IRQ 12. Tests trigger them to see where a device interrupt lands.
class IrqSources {
 public:
  explicit IrqSources(PicPair& pic) : pic_(pic) {}

  // The mouse reports a movement: one edge on IRQ 12.
  void mouse_event() { pic_.pulse(irqs::kMouse); }

 private:
  PicPair& pic_;
};

}  // namespace pc
