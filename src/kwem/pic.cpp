#include "kwem/pic.h"

#include <array>

#include "pc/program.h"

namespace kwem::pic {

namespace rt = pc::rt;

namespace {

constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kKeyboardAcknowledge = 0x80;

using InterruptVectoren = std::array<pc::FarPtr, 8>;

InterruptVectoren Original_Master{};
InterruptVectoren Original_Slave{};

// Each handler is entered with interrupts disabled and keeps them so; the
// interrupt return enables them again. The controllers are acknowledged last.

// The system's timer handler is left out, so the BIOS tick count stands
// still; the clock keeps running on INT 1Ch.
void FakeIntTimer(pc::Regs&) {
  pc::Regs r;
  pc::intr(pc::vectors::kUserTimer, r);
  pc::port_out(pc::ports::kMasterPicCommand, kEndOfInterrupt);
}

// Swallows a key that comes while the keyboard driver is not installed.
void FakeIntKeyboard(pc::Regs&) {
  pc::port_in(pc::ports::kKeyboardData);
  const uint8_t control = pc::port_in(pc::ports::kSystemControl);
  pc::port_out(pc::ports::kSystemControl, control | kKeyboardAcknowledge);
  pc::port_out(pc::ports::kSystemControl, control & ~kKeyboardAcknowledge);
  pc::port_out(pc::ports::kMasterPicCommand, kEndOfInterrupt);
}

void FakeIntMaster(pc::Regs&) { pc::port_out(pc::ports::kMasterPicCommand, kEndOfInterrupt); }

void FakeIntSlave(pc::Regs&) {
  pc::port_out(pc::ports::kSlavePicCommand, kEndOfInterrupt);
  pc::port_out(pc::ports::kMasterPicCommand, kEndOfInterrupt);
}

pc::FarPtr master_handler(int irq) {
  if (irq == 0) return rt::code_address(FakeIntTimer);
  if (irq == 1) return rt::code_address(FakeIntKeyboard);
  return rt::code_address(FakeIntMaster);
}

}  // namespace

void init() {
  Original_Master = {};
  Original_Slave = {};
  save_all_int();
}

void save_all_int() {
  for (uint8_t i = 0; i < 8; ++i) {
    Original_Master[i] = rt::get_int_vec(uint8_t(pc::vectors::kMasterIrqBase + i));
    Original_Slave[i] = rt::get_int_vec(uint8_t(pc::vectors::kSlaveIrqBase + i));
  }
}

// Both run with interrupts disabled, so no interrupt meets a half-changed set.
void redirect_all_int() {
  pc::cli();
  for (uint8_t i = 0; i < 8; ++i) {
    rt::set_int_vec(uint8_t(pc::vectors::kMasterIrqBase + i), master_handler(i));
    rt::set_int_vec(uint8_t(pc::vectors::kSlaveIrqBase + i), rt::code_address(FakeIntSlave));
  }
  pc::sti();
}

void restore_all_int() {
  pc::cli();
  for (uint8_t i = 0; i < 8; ++i) {
    rt::set_int_vec(uint8_t(pc::vectors::kMasterIrqBase + i), Original_Master[i]);
    rt::set_int_vec(uint8_t(pc::vectors::kSlaveIrqBase + i), Original_Slave[i]);
  }
  pc::sti();
}

}  // namespace kwem::pic
