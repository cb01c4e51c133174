#pragma once
#include <cstdint>
#include <optional>

#include "pc/machine.h"
#include "pc/ports.h"

namespace pc {

// One 8259A programmable interrupt controller: eight edge-triggered request
// lines, fixed priorities (line 0 highest), the ICW1..ICW4 initialisation
// sequence on its two ports, OCW1 (mask), OCW2 (EOI) and OCW3 (read select).
class Pic8259 {
 public:
  enum class InitState { Ready, AwaitIcw2, AwaitIcw3, AwaitIcw4 };

  // The command port (20h / A0h) and the data port (21h / A1h).
  void write_command(uint8_t value);
  void write_data(uint8_t value);
  uint8_t read_command() const { return read_isr_ ? isr_ : irr_; }
  uint8_t read_data() const { return imr_; }

  // Input lines: a rising edge latches a request in IRR.
  void raise(int line);
  void lower(int line);
  void set_line(int line, bool level) { level ? raise(line) : lower(line); }

  // The line the chip would signal now: the highest-priority unmasked request
  // that no equal or higher in-service level blocks.
  std::optional<int> pending_line() const;
  // The acknowledge cycle for `line`: request to in service (unless auto-EOI).
  void acknowledge(int line);
  uint8_t vector_for(int line) const { return uint8_t(vector_base_ + line); }

  // The registers, for a look from outside (tests, traces).
  uint8_t irr() const { return irr_; }
  uint8_t isr() const { return isr_; }
  uint8_t imr() const { return imr_; }

 private:
  void end_of_interrupt(std::optional<int> line);

  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t imr_ = 0xFF;
  uint8_t vector_base_ = 0;
  uint8_t icw1_ = 0;
  uint8_t icw3_ = 0;  // master: lines with a slave; slave: its cascade identity
  uint8_t icw4_ = 0;
  InitState init_state_ = InitState::Ready;
  bool read_isr_ = false;
  uint8_t levels_ = 0;  // the input lines as they stand, for edge detection
};

// The PC/AT pair: the slave's output on the master's line 2, so IRQ 8-15 rank
// where IRQ 2 would. Ports 20h/21h (master) and A0h/A1h (slave).
class PicPair : public InterruptController {
 public:
  static constexpr int kCascadeLine = irqs::kCascade;

  explicit PicPair(Machine& machine);
  ~PicPair() override;
  PicPair(const PicPair&) = delete;
  PicPair& operator=(const PicPair&) = delete;

  // What a BIOS does at boot: master vectors 08h-0Fh, slave 70h-77h, the
  // slave on line 2, 8086 mode, every line unmasked.
  void initialise_as_bios();

  // IRQ 0-15 lines of the ISA bus (edge-triggered).
  void raise(int irq);
  void lower(int irq);
  void pulse(int irq) {
    raise(irq);
    lower(irq);
  }

  bool has_request() const override { return master_.pending_line().has_value(); }
  uint8_t acknowledge() override;

  const Pic8259& master() const { return master_; }
  const Pic8259& slave() const { return slave_; }

 private:
  static constexpr uint8_t kSpuriousLine = 7;
  void sync_cascade() { master_.set_line(kCascadeLine, slave_.pending_line().has_value()); }
  void map_chip(uint16_t command_port, uint16_t data_port, Pic8259& chip);

  Machine& machine_;
  Pic8259 master_;
  Pic8259 slave_;
};

}  // namespace pc
