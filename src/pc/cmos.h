#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "pc/machine.h"
#include "pc/pic8259.h"

namespace pc {

// The MC146818 real-time clock and CMOS RAM on ports 70h (index; bit 7 is the
// NMI mask, ignored) and 71h (data). The time of day is kept as a count of
// seconds that advances with PC time; the time registers show it in the
// format register B selects (BCD or binary, 24- or 12-hour with bit 7 = PM).
// The periodic interrupt raises IRQ 8 at the rate register A selects while
// register B enables it, until register C is read.
class Cmos : public TimedSource {
 public:
  static constexpr uint8_t kSeconds = 0x00;
  static constexpr uint8_t kMinutes = 0x02;
  static constexpr uint8_t kHours = 0x04;
  static constexpr uint8_t kWeekday = 0x06;
  static constexpr uint8_t kDayOfMonth = 0x07;
  static constexpr uint8_t kMonth = 0x08;
  static constexpr uint8_t kYear = 0x09;
  static constexpr uint8_t kStatusA = 0x0A;
  static constexpr uint8_t kStatusB = 0x0B;
  static constexpr uint8_t kStatusC = 0x0C;
  static constexpr uint8_t kStatusD = 0x0D;
  static constexpr uint8_t kCentury = 0x32;
  static constexpr uint8_t kB24Hour = 0x02;
  static constexpr uint8_t kBBinary = 0x04;
  static constexpr uint8_t kBPeriodicEnable = 0x40;

  // The clock stands at `seconds_of_day` on `date` at PC time zero.
  Cmos(Machine& machine, PicPair& pic, int seconds_of_day, std::chrono::year_month_day date);
  ~Cmos() override;
  Cmos(const Cmos&) = delete;
  Cmos& operator=(const Cmos&) = delete;

  uint8_t read(uint8_t index);
  void write(uint8_t index, uint8_t value);
  // Seconds since midnight, now.
  int seconds_of_day() const;
  // The PC time at which the time registers next show another second.
  int64_t next_second_ns() const;

  std::optional<int64_t> next_event_ns() const override;
  void fire(int64_t now_ns) override;

 private:
  static constexpr int kSecondsPerDay = 86400;
  static constexpr size_t kRamBytes = 128;

  int64_t seconds_now() const;  // since midnight of the boot date
  uint8_t encode(int value) const;
  int decode(uint8_t value) const;
  uint8_t encode_hours(int hours) const;
  int decode_hours(uint8_t value) const;
  uint8_t read_time_register(uint8_t index) const;
  void write_time_register(uint8_t index, uint8_t value);
  std::optional<int64_t> periodic_period_ns() const;
  void restart_periodic();

  Machine& machine_;
  PicPair& pic_;
  std::array<uint8_t, kRamBytes> ram_{};
  uint8_t index_ = 0;
  int64_t offset_seconds_;  // clock seconds at PC time zero
  std::chrono::sys_days boot_date_;
  int64_t periodic_epoch_ns_ = 0;
  uint64_t periodic_count_ = 0;
};

}  // namespace pc
