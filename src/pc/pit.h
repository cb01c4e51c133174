#pragma once
#include <cstdint>
#include <optional>

#include "pc/machine.h"
#include "pc/pic8259.h"

namespace pc {

// The 8253/8254 interval timer, channel 0 (IRQ 0). Ports 40h (channel 0
// data) and 43h (control). Channels 1 and 2 are not wired to anything here:
// their control bytes and data ports are ignored, and reported as a gap.
class Pit : public TimedSource {
 public:
  static constexpr uint32_t kPitClockHz = 1'193'180;
  static constexpr uint32_t kStandardDivisor = 0x10000;  // a count of 0 means 65 536

  Pit(Machine& machine, PicPair& pic);
  ~Pit() override;
  Pit(const Pit&) = delete;
  Pit& operator=(const Pit&) = delete;

  std::optional<int64_t> next_event_ns() const override;
  void fire(int64_t now_ns) override;

  uint32_t divisor() const { return divisor_; }
  uint8_t mode() const { return mode_; }
  uint64_t ticks() const { return ticks_; }

 private:
  enum class Access : uint8_t { Latch = 0, Low = 1, High = 2, LowHigh = 3 };

  void write_control(uint8_t value);
  void write_count(uint8_t value);
  uint8_t read_count();
  void start_counting(uint32_t divisor);
  uint16_t current_count() const;
  uint64_t elapsed_cycles(int64_t now_ns) const;  // input clock cycles since the count was loaded
  int64_t tick_time_ns(uint64_t tick) const;
  bool periodic() const { return mode_ == 2 || mode_ == 3; }

  Machine& machine_;
  PicPair& pic_;
  Access access_ = Access::LowHigh;
  uint8_t mode_ = 3;
  uint32_t divisor_ = kStandardDivisor;
  bool counting_ = true;
  int64_t epoch_ns_ = 0;  // when the current count was loaded
  uint64_t ticks_ = 0;    // output cycles since then
  uint8_t count_low_ = 0;
  bool low_written_ = false;  // LowHigh: the low byte came, the high byte is due
  std::optional<uint16_t> latch_;
  bool high_read_next_ = false;
};

}  // namespace pc
