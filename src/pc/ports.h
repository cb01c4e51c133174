#pragma once
// The I/O ports, interrupt request lines and interrupt vectors of the PC, as
// a program of the PC/AT era knows them. Every device, the BIOS, DOS and the
// resident services use these names; the program may too.
#include <cstdint>

namespace pc::ports {

constexpr uint16_t kMasterPicCommand = 0x20;
constexpr uint16_t kMasterPicData = 0x21;
constexpr uint16_t kPitChannel0 = 0x40;
constexpr uint16_t kPitChannel1 = 0x41;  // not wired to anything here
constexpr uint16_t kPitChannel2 = 0x42;  // not wired to anything here
constexpr uint16_t kPitControl = 0x43;
constexpr uint16_t kKeyboardData = 0x60;
constexpr uint16_t kSystemControl = 0x61;  // bit 7: keyboard acknowledge
constexpr uint16_t kKeyboardStatus = 0x64;
constexpr uint16_t kCmosIndex = 0x70;  // bit 7 of the index masks NMI
constexpr uint16_t kCmosData = 0x71;
constexpr uint16_t kSlavePicCommand = 0xA0;
constexpr uint16_t kSlavePicData = 0xA1;
constexpr uint16_t kColourCrtcIndex = 0x3D4;  // named in the BIOS data area; not decoded
constexpr uint16_t kDecodedCount = 0x400;     // the ISA range the PC decodes

}  // namespace pc::ports

namespace pc::irqs {

constexpr int kTimer = 0;     // PIT channel 0
constexpr int kKeyboard = 1;  // 8042 output buffer full
constexpr int kCascade = 2;   // the slave controller's output on the master
constexpr int kCmos = 8;      // the clock's periodic interrupt
constexpr int kMouse = 12;    // PS/2 mouse
constexpr int kCount = 16;

}  // namespace pc::irqs

namespace pc::vectors {

constexpr uint8_t kMasterIrqBase = 0x08;  // IRQ 0-7
constexpr uint8_t kTimer = kMasterIrqBase + irqs::kTimer;
constexpr uint8_t kKeyboard = kMasterIrqBase + irqs::kKeyboard;
constexpr uint8_t kVideo = 0x10;            // video BIOS, VBE extension on AH = 4Fh
constexpr uint8_t kKeyboardService = 0x16;  // BIOS key buffer
constexpr uint8_t kUserTimer = 0x1C;        // called by every timer tick
constexpr uint8_t kDos = 0x21;
constexpr uint8_t kInflate = 0x42;        // the resident inflate service
constexpr uint8_t kMemoryService = 0x44;  // the program's memory for that service
constexpr uint8_t kSlaveIrqBase = 0x70;   // IRQ 8-15

// The vector a hardware interrupt request lands on, as the BIOS programs the
// controllers.
constexpr uint8_t of_irq(int irq) {
  return uint8_t(irq < 8 ? kMasterIrqBase + irq : kSlaveIrqBase + irq - 8);
}

}  // namespace pc::vectors
