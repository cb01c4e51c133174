/*
 * Each wrapper loads the registers for one INT 21h handle function and passes them to a shared
 * helper, which issues the interrupt and records the outcome in DosError. That variable describes
 * the latest call only, so a caller has to look at it before making the next one.
 */
#include "kwem/xdos.h"

#include <algorithm>

namespace kwem::xdos {

namespace rt = pc::rt;

uint8_t DosError = 0;

namespace {

// One DOS call; keeps its error code and gives AX, or 0 on failure.
uint16_t dos(pc::Regs& r) {
  pc::intr(pc::vectors::kDos, r);
  DosError = r.carry ? pc::Regs::lo(r.ax) : 0;
  return r.carry ? 0 : r.ax;
}

}  // namespace

void init() { DosError = 0; }

uint16_t FileOpen(const String& FileName, uint8_t ZugriffsArt) {
  rt::StackRecord name(1 + 255);
  auto bytes = pc::mem().span(name.ptr(), 1 + 255);
  bytes[0] = FileName.length;
  std::copy(FileName.chars.begin(), FileName.chars.end(), bytes.begin() + 1);
  pc::Regs r;
  r.ax = uint16_t(0x3D00 | ZugriffsArt);
  // DOS wants the name's far address in DS:DX, so the pointer skips the length byte copied in
  // front of it.
  FarPtr first = name.ptr() + 1;
  r.ds = first.seg;
  r.dx = first.ofs;
  return dos(r);
}

bool FileClose(uint16_t Handle) {
  pc::Regs r;
  r.ax = 0x3E00;
  r.bx = Handle;
  dos(r);
  return DosError == 0;
}

uint16_t FileRead(uint16_t Handle, FarPtr ReadPuffer, uint16_t n) {
  pc::Regs r;
  r.ax = 0x3F00;
  r.bx = Handle;
  r.cx = n;
  r.ds = ReadPuffer.seg;
  r.dx = ReadPuffer.ofs;
  return dos(r);
}

bool FileSeek(uint16_t Handle, int32_t FileOffset, uint8_t Mode) {
  pc::Regs r;
  r.ax = uint16_t(0x4200 | Mode);
  r.bx = Handle;
  // The signed offset travels in two halves, high in CX and low in DX: -2 becomes FFFFh and FFFEh.
  r.cx = uint16_t(uint32_t(FileOffset) >> 16);
  r.dx = uint16_t(FileOffset);
  dos(r);
  return DosError == 0;
}

}  // namespace kwem::xdos
