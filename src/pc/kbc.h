#pragma once
#include <cstdint>
#include <optional>

#include "pc/console.h"
#include "pc/machine.h"
#include "pc/pic8259.h"
#include "pc/wiping.h"

namespace pc {

// The 8042 keyboard controller as the program sees it: one byte at a time in
// the output buffer on port 60h, IRQ 1 when a byte is loaded, the status on
// port 64h (bit 0: output buffer full) and the system control port 61h.
// Bytes the keyboard sends queue up; the next one is loaded a little after
// the program has read the one before, as from the serial line of a real
// keyboard, so that chained handlers that each read 60h see the same byte.
class KeyboardController : public KeyboardInput, public TimedSource {
 public:
  static constexpr int64_t kByteIntervalNs = 1'000'000;

  KeyboardController(Machine& machine, PicPair& pic);
  ~KeyboardController() override;
  KeyboardController(const KeyboardController&) = delete;
  KeyboardController& operator=(const KeyboardController&) = delete;

  void send(uint8_t byte) override;
  bool drained() const override { return queue_empty() && !output_full_; }

  std::optional<int64_t> next_event_ns() const override;
  void fire(int64_t now_ns) override;

  // Bit 7 of port 61h set, then cleared: the keyboard acknowledge.
  uint64_t acknowledge_pulses() const { return acknowledge_pulses_; }

 private:
  static constexpr uint8_t kAcknowledgeBit = 0x80;

  uint8_t read_data();
  bool queue_empty() const { return next_ == queue_.size(); }
  void write_system_control(uint8_t value);
  void load_next();

  Machine& machine_;
  PicPair& pic_;
  // Bytes still to come; each is zeroed as it moves to the output buffer, so
  // a password's keystrokes stay nowhere in the controller but the last
  // byte, which port 60h keeps answering.
  WipingBytes queue_;
  size_t next_ = 0;
  uint8_t output_ = 0;
  bool output_full_ = false;
  std::optional<int64_t> next_load_ns_;
  uint8_t system_control_ = 0;
  uint64_t acknowledge_pulses_ = 0;
};

}  // namespace pc
