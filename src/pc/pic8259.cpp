/*
 * Models the two cascaded 8259A interrupt controllers. A device's raise() latches a request in its
 * chip, pending_line() picks the line that may interrupt now, and acknowledge() moves it from
 * requested to in service, where it blocks itself and lower priorities until an end of interrupt.
 * The slave's requests reach the CPU through one line of the master, so PicPair calls
 * sync_cascade() after each step that may change the slave's state.
 */
#include "pc/pic8259.h"

#include "pc/ports.h"
#include "pc/trace.h"

namespace pc {

namespace {
constexpr uint8_t kIcw1Flag = 0x10;
constexpr uint8_t kIcw1NeedsIcw4 = 0x01;
constexpr uint8_t kIcw1Single = 0x02;
constexpr uint8_t kOcw3Flag = 0x08;
constexpr uint8_t kOcw3ReadRegister = 0x02;
constexpr uint8_t kOcw3ReadIsr = 0x01;
constexpr uint8_t kOcw3Poll = 0x04;
constexpr uint8_t kOcw3SetSpecialMask = 0x40;
constexpr uint8_t kOcw2Rotate = 0x80;
constexpr uint8_t kOcw2Eoi = 0x20;
constexpr uint8_t kOcw2Specific = 0x40;
constexpr uint8_t kIcw4AutoEoi = 0x02;
constexpr uint8_t bit(int line) { return uint8_t(1u << line); }
}  // namespace

// Bits 4 and 3 tell the commands apart: 11h starts initialisation, 0Bh is an OCW3 and 20h an OCW2.
void Pic8259::write_command(uint8_t value) {
  if (value & kIcw1Flag) {
    // ICW1 restarts the chip: mask, requests and in-service state cleared.
    icw1_ = value;
    icw4_ = 0;
    imr_ = 0;
    isr_ = 0;
    irr_ = 0;
    read_isr_ = false;
    init_state_ = InitState::AwaitIcw2;
  } else if (value & kOcw3Flag) {
    if (value & kOcw3Poll) trace::unmodelled("the 8259A's poll command (OCW3 %02Xh)", value);
    if (value & kOcw3SetSpecialMask) {
      trace::unmodelled("the 8259A's special mask mode (OCW3 %02Xh)", value);
    }
    // Selects which register later command-port reads return: 0Bh the in-service bits, 0Ah the
    // requests. Without bit 1 the earlier choice stands.
    if (value & kOcw3ReadRegister) read_isr_ = value & kOcw3ReadIsr;
  } else {
    // Rotation and priority commands are not modelled; the EOI part of them still acts.
    if (value & kOcw2Rotate) trace::unmodelled("the 8259A's priority rotation (OCW2 %02Xh)", value);
    if (value & kOcw2Eoi) {
      end_of_interrupt((value & kOcw2Specific) ? std::optional<int>(value & 7) : std::nullopt);
    }
  }
}

// The same port takes the mask or an initialisation word, depending on how far the sequence begun
// by ICW1 has come. ICW3 is expected only in cascade mode and ICW4 only if ICW1 announced it.
void Pic8259::write_data(uint8_t value) {
  switch (init_state_) {
    case InitState::Ready:
      imr_ = value;
      return;
    case InitState::AwaitIcw2:
      // The low three bits are left free for the line number, so 73h is stored as 70h.
      vector_base_ = value & 0xF8;
      if (!(icw1_ & kIcw1Single)) {
        init_state_ = InitState::AwaitIcw3;
      } else {
        init_state_ = (icw1_ & kIcw1NeedsIcw4) ? InitState::AwaitIcw4 : InitState::Ready;
      }
      return;
    case InitState::AwaitIcw3:
      icw3_ = value;
      init_state_ = (icw1_ & kIcw1NeedsIcw4) ? InitState::AwaitIcw4 : InitState::Ready;
      return;
    case InitState::AwaitIcw4:
      icw4_ = value;
      init_state_ = InitState::Ready;
      return;
  }
}

void Pic8259::raise(int line) {
  // Edge-triggered: a line that stays high after its acknowledge makes no second request until it
  // has been lowered.
  if (!(levels_ & bit(line))) irr_ |= bit(line);
  levels_ |= bit(line);
}

// Only the level falls; a request already latched stays pending.
void Pic8259::lower(int line) { levels_ &= uint8_t(~bit(line)); }

std::optional<int> Pic8259::pending_line() const {
  // A chip halfway through initialisation interrupts nobody, as its vector base may not be set
  // yet.
  if (init_state_ != InitState::Ready) return std::nullopt;
  uint8_t requests = irr_ & uint8_t(~imr_);
  for (int line = 0; line < 8; ++line) {
    if (isr_ & bit(line)) return std::nullopt;
    if (requests & bit(line)) return line;
  }
  return std::nullopt;
}

void Pic8259::acknowledge(int line) {
  irr_ &= uint8_t(~bit(line));
  // With automatic end of interrupt the line never counts as in service, so it blocks nothing.
  if (!(icw4_ & kIcw4AutoEoi)) isr_ |= bit(line);
}

void Pic8259::end_of_interrupt(std::optional<int> line) {
  if (!line) {
    for (int l = 0; l < 8 && !line; ++l) {
      if (isr_ & bit(l)) line = l;
    }
    if (!line) return;
  }
  isr_ &= uint8_t(~bit(*line));
}

PicPair::PicPair(Machine& machine) : machine_(machine) {
  map_chip(ports::kMasterPicCommand, ports::kMasterPicData, master_);
  map_chip(ports::kSlavePicCommand, ports::kSlavePicData, slave_);
  machine_.set_interrupt_controller(this);
}

PicPair::~PicPair() {
  machine_.set_interrupt_controller(nullptr);
  for (uint16_t port : {ports::kMasterPicCommand, ports::kMasterPicData, ports::kSlavePicCommand,
                        ports::kSlavePicData})
    machine_.unmap_port(port);
}

void PicPair::map_chip(uint16_t command_port, uint16_t data_port, Pic8259& chip) {
  machine_.map_port(command_port, {[&chip] { return chip.read_command(); },
                                   [this, &chip](uint8_t v) {
                                     chip.write_command(v);
                                     // A mask, end of interrupt or restart can change whether the
                                     // slave has a request to pass on.
                                     sync_cascade();
                                   }});
  machine_.map_port(data_port, {[&chip] { return chip.read_data(); },
                                [this, &chip](uint8_t v) {
                                  chip.write_data(v);
                                  sync_cascade();
                                }});
}

// The order follows the state machine in write_data(): ICW1, vector base, ICW3, ICW4, and only
// then does a data write set the mask, here with every line open.
void PicPair::initialise_as_bios() {
  const uint8_t icw1 = kIcw1Flag | kIcw1NeedsIcw4;  // cascade, edge-triggered
  const uint8_t icw4_8086 = 0x01;
  master_.write_command(icw1);
  master_.write_data(vectors::kMasterIrqBase);
  master_.write_data(bit(kCascadeLine));
  master_.write_data(icw4_8086);
  slave_.write_command(icw1);
  slave_.write_data(vectors::kSlaveIrqBase);
  slave_.write_data(kCascadeLine);
  slave_.write_data(icw4_8086);
  master_.write_data(0x00);
  slave_.write_data(0x00);
  sync_cascade();
}

void PicPair::raise(int irq) {
  if (irq < 8) {
    master_.raise(irq);
  } else {
    slave_.raise(irq - 8);
    sync_cascade();
  }
}

void PicPair::lower(int irq) {
  if (irq < 8) {
    master_.lower(irq);
  } else {
    slave_.lower(irq - 8);
    sync_cascade();
  }
}

uint8_t PicPair::acknowledge() {
  auto line = master_.pending_line();
  // With no deliverable request left, the CPU still gets a vector, the spurious one, and no line
  // is put in service.
  if (!line) return master_.vector_for(kSpuriousLine);
  master_.acknowledge(*line);
  if (*line != kCascadeLine) return master_.vector_for(*line);
  auto slave_line = slave_.pending_line();
  // If the slave has nothing to deliver, its spurious vector is returned, yet the master has
  // already acknowledged the cascade line.
  uint8_t vector = slave_.vector_for(slave_line.value_or(kSpuriousLine));
  if (slave_line) slave_.acknowledge(*slave_line);
  sync_cascade();
  return vector;
}

}  // namespace pc
