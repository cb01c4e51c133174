#include "pc/inflate_service.h"

#include "pc/layout.h"
#include "pc/machine.h"

namespace pc {

namespace {
constexpr uint16_t kPresenceQuery = 0xAFFE;
}

InflateService::InflateService(Machine& machine)
    : machine_(machine), code_(machine.code(), layout::kServiceCodeSegment) {
  machine_.set_vector(kInterrupt, code_.add([this](Regs& r) { serve(r); }));
}

InflateService::~InflateService() = default;

void InflateService::serve(Regs& regs) {
  if (regs.ax == kPresenceQuery) {
    regs.ax = 0x002A;
    regs.bx = 0x000D;
    regs.cx = 0x0025;
  }
}

}  // namespace pc
