/*
 * Serves INT 21h through one handler, placed in a code segment of its own and installed as the
 * vector on construction. A call passes the tracing wrapper, then a switch on AH that writes
 * results into the caller's registers. File functions go on to the service if one is set, and
 * ending the program is a thrown Stop that unwinds through the wrapper.
 */
#include "pc/dos.h"

#include "pc/errors.h"
#include "pc/layout.h"
#include "pc/ports.h"
#include "pc/trace.h"

namespace pc {

Dos::Dos(Machine& machine) : machine_(machine), code_(machine.code(), layout::kDosCodeSegment) {
  machine_.set_vector(vectors::kDos, code_.add([this](Regs& r) { int21(r); }));
}

void Dos::int21(Regs& r) {
  if (!trace::on(trace::Topic::Dos)) return serve(r);
  // Copied first, because serving overwrites the registers that the trace reports as the request.
  const Regs call = r;
  try {
    serve(r);
  } catch (const Stop&) {
    trace::print(trace::Topic::Dos, "function %02Xh AL=%02Xh: the program ends", call.ah(),
                 call.al());
    throw;
  }
  trace::print(
      trace::Topic::Dos,
      "function %02Xh AL=%02Xh BX=%04X CX=%04X DS:DX=%04X:%04X: %s AX=%04X BX=%04X ES=%04X",
      call.ah(), call.al(), call.bx, call.cx, call.ds, call.dx, r.carry ? "failed," : "done,", r.ax,
      r.bx, r.es);
}

void Dos::serve(Regs& r) {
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
      // With no file service set, these fail like an unknown function, but without the unmodelled
      // trace.
      break;
    default:
      trace::unmodelled("DOS function %02Xh (it fails as an invalid function)", r.ah());
      break;
  }
  r.carry = true;
  r.ax = kInvalidFunction;
}

}  // namespace pc
