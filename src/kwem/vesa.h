#pragma once
// VESA graphics access: the mode check, the mode set and the 64 KiB window.
// GetSVGAInfos, InitVESAModus and SetSVGAVideoMemoryWindow give true on
// failure; GetModusInfos and CheckVESA give true on success.
#include <array>
#include <cstdint>

#include "pc/program.h"

namespace kwem::vesa {

using pc::FarPtr;

#pragma pack(push, 1)
// The controller information block of VBE function 00h.
struct InfoPuf {
  std::array<char, 4> VESASignature;
  uint16_t VESAVersion;  // BCD, 0102h = 1.2
  FarPtr OEMString;
  uint32_t Capabilities;
  FarPtr VideoModePtr;
  uint16_t TotalMemory;
  std::array<uint8_t, 242> Reserved;
};
// The mode information block of VBE function 01h.
struct ModeInfo {
  uint16_t ModeAttributes;
  uint8_t WinAAttributes, WinBAttributes;
  uint16_t WinGranularity, WinSize, WinASegment, WinBSegment;
  FarPtr WinFuncPtr;
  uint16_t BytesPerScanLine, XResolution, YResolution;
  uint8_t XCharSize, YCharSize, NumberOfPlanes, BitesPerPixel, NumberOfBanks, MemoryModel, BankSize,
      NumberOfImagePages, Reserved1, RedMaskSize, RedFieldPosition, GreenMaskSize,
      GreenFieldPosition, BlueMaskSize, BlueFieldPosition, RsvdMaskSize, RsvdFieldPosition,
      DirectColorModeInfo;
  std::array<uint8_t, 216> Reserved;
};
#pragma pack(pop)
static_assert(sizeof(InfoPuf) == 262);
static_assert(sizeof(ModeInfo) == 256);

// The bank the window shows.
extern int16_t mem_bank;

void init();
bool GetSVGAInfos(FarPtr InfoPuffer);
bool GetModusInfos(uint16_t Modus, FarPtr ModusInfos);
bool InitVESAModus(uint16_t Modus);
bool SetSVGAVideoMemoryWindow(uint8_t Window, uint16_t Position);
bool CheckVESA(uint16_t Modus);

}  // namespace kwem::vesa
