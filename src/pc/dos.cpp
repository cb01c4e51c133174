#include "pc/dos.h"

#include "pc/errors.h"
#include "pc/layout.h"
#include "pc/ports.h"

namespace pc {

Dos::Dos(Machine& machine) : machine_(machine), code_(machine.code(), layout::kDosCodeSegment) {
  machine_.set_vector(vectors::kDos, code_.add([this](Regs& r) { int21(r); }));
}

void Dos::int21(Regs& r) {
  switch (r.ah()) {
    case 0x25:
      machine_.set_vector(r.al(), {r.dx, r.ds});
      return;
    case 0x35: {
      FarPtr v = machine_.vector(r.al());
      r.es = v.seg;
      r.bx = v.ofs;
      return;
    }
    case 0x4C:
      throw Stop{r.al(), ""};
    case 0x3D:
    case 0x3E:
    case 0x3F:
    case 0x42:
      if (file_service_) {
        file_service_(r);
        return;
      }
      break;
    default:
      break;
  }
  r.carry = true;
  r.ax = kInvalidFunction;
}

}  // namespace pc
