#include "kwem/vesa.h"

namespace kwem::vesa {

namespace rt = pc::rt;

int16_t mem_bank = 0;

namespace {

// Names CheckVESA's place in the code segment for a run-time error in it.
void check_vesa_code(pc::Regs&) {}

// One VBE function; true when the BIOS answered AL=4Fh, AH=00h.
bool vbe(pc::Regs& r) {
  pc::intr(pc::vectors::kVideo, r);
  return r.ax == 0x004F;
}

bool vbe_into(uint8_t function, uint16_t cx, FarPtr buffer) {
  pc::Regs r;
  r.ax = uint16_t(0x4F00 | function);
  r.cx = cx;
  r.es = buffer.seg;
  r.di = buffer.ofs;
  return vbe(r);
}

}  // namespace

void init() { mem_bank = 0; }

bool GetSVGAInfos(FarPtr InfoPuffer) { return !vbe_into(0x00, 0, InfoPuffer); }

bool GetModusInfos(uint16_t Modus, FarPtr ModusInfos) { return vbe_into(0x01, Modus, ModusInfos); }

bool InitVESAModus(uint16_t Modus) {
  pc::Regs r;
  r.ax = 0x4F02;
  r.bx = Modus;
  if (!vbe(r)) return true;
  mem_bank = 0;
  SetSVGAVideoMemoryWindow(0, uint16_t(mem_bank));
  SetSVGAVideoMemoryWindow(1, uint16_t(mem_bank));
  return false;
}

bool SetSVGAVideoMemoryWindow(uint8_t Window, uint16_t Position) {
  pc::Regs r;
  r.ax = 0x4F05;
  r.bx = Window;  // BH = 00h: set
  r.dx = Position;
  return !vbe(r);
}

bool CheckVESA(uint16_t Modus) {
  FarPtr caller = rt::code_address(check_vesa_code);
  FarPtr InfoPuffer = rt::get_mem(sizeof(InfoPuf), caller);
  FarPtr ModeInfoPuffer = rt::get_mem(sizeof(ModeInfo), caller);
  // A BIOS without the extensions leaves the block alone: old heap bytes
  // must not pass for its answer.
  pc::mem().fill(InfoPuffer, sizeof(InfoPuf), 0);
  GetSVGAInfos(InfoPuffer);
  auto info = pc::mem().load<InfoPuf>(InfoPuffer);
  bool usable = info.VESASignature == std::array<char, 4>{'V', 'E', 'S', 'A'} &&
                info.VESAVersion >= 0x0102 && GetModusInfos(Modus, ModeInfoPuffer);
  rt::free_mem(ModeInfoPuffer, sizeof(ModeInfo));
  rt::free_mem(InfoPuffer, sizeof(InfoPuf));
  return usable;
}

}  // namespace kwem::vesa
