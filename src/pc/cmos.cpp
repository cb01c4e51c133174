#include "pc/cmos.h"

#include "pc/ports.h"

namespace pc {

namespace {
constexpr uint8_t kIndexMask = 0x7F;  // bit 7 masks NMI
constexpr uint8_t kCIrqFlag = 0x80;
constexpr uint8_t kCPeriodicFlag = 0x40;
constexpr uint8_t kDValidRam = 0x80;
constexpr uint8_t kHourPm = 0x80;
constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr uint32_t kTimeBaseHz = 32768;
}  // namespace

Cmos::Cmos(Machine& machine, PicPair& pic, int seconds_of_day, std::chrono::year_month_day date)
    : machine_(machine), pic_(pic), offset_seconds_(seconds_of_day), boot_date_(date) {
  ram_[kStatusA] = 0x26;  // 32.768 kHz time base, 1 024 Hz periodic rate
  ram_[kStatusB] = kB24Hour;
  ram_[kStatusD] = kDValidRam;
  machine_.map_port(ports::kCmosIndex,
                    {[this] { return index_; }, [this](uint8_t v) { index_ = v & kIndexMask; }});
  machine_.map_port(ports::kCmosData,
                    {[this] { return read(index_); }, [this](uint8_t v) { write(index_, v); }});
  machine_.add_timed_source(this);
}

// The machine holds this object's address in the source list and in the port callbacks, so all of
// them must be withdrawn before it dies.
Cmos::~Cmos() {
  machine_.remove_timed_source(this);
  machine_.unmap_port(ports::kCmosIndex);
  machine_.unmap_port(ports::kCmosData);
}

int64_t Cmos::seconds_now() const { return offset_seconds_ + machine_.now_ns() / kNsPerSecond; }

int Cmos::seconds_of_day() const { return int(seconds_now() % kSecondsPerDay); }

int64_t Cmos::next_second_ns() const { return (machine_.now_ns() / kNsPerSecond + 1) * kNsPerSecond; }

// Takes 0 to 99. In BCD each decimal digit fills four bits, so 59 becomes 59h; in binary mode it
// stays 3Bh.
uint8_t Cmos::encode(int value) const {
  if (ram_[kStatusB] & kBBinary) return uint8_t(value);
  return uint8_t((value / 10) << 4 | value % 10);
}

int Cmos::decode(uint8_t value) const {
  if (ram_[kStatusB] & kBBinary) return value;
  return (value >> 4) * 10 + (value & 0x0F);
}

uint8_t Cmos::encode_hours(int hours) const {
  if (ram_[kStatusB] & kB24Hour) return encode(hours);
  // Midnight and noon both show as 12 and differ in the PM bit. In BCD, hour 0 gives 12h, hour 12
  // gives 92h and hour 13 gives 81h.
  int twelve = hours % 12 == 0 ? 12 : hours % 12;
  return uint8_t(encode(twelve) | (hours >= 12 ? kHourPm : 0));
}

int Cmos::decode_hours(uint8_t value) const {
  if (ram_[kStatusB] & kB24Hour) return decode(value);
  // The remainder turns 12 into 0 before the PM half is added, so 92h gives 12 and 12h gives 0.
  int twelve = decode(value & uint8_t(~kHourPm)) % 12;
  return twelve + ((value & kHourPm) ? 12 : 0);
}

uint8_t Cmos::read_time_register(uint8_t index) const {
  int64_t now = seconds_now();
  int second = int(now % kSecondsPerDay);
  std::chrono::year_month_day date{boot_date_ + std::chrono::days(now / kSecondsPerDay)};
  switch (index) {
    case kSeconds:
      return encode(second % 60);
    case kMinutes:
      return encode(second / 60 % 60);
    case kHours:
      return encode_hours(second / 3600);
    case kWeekday:
      // c_encoding counts from Sunday as 0, while the register counts from 1.
      return encode(int(std::chrono::weekday(std::chrono::sys_days(date)).c_encoding()) + 1);
    case kDayOfMonth:
      return encode(int(unsigned(date.day())));
    case kMonth:
      return encode(int(unsigned(date.month())));
    case kYear:
      return encode(int(date.year()) % 100);
    case kCentury:
      return encode(int(date.year()) / 100);
    default:
      return ram_[index];
  }
}

void Cmos::write_time_register(uint8_t index, uint8_t value) {
  int second = seconds_of_day();
  int h = second / 3600, m = second / 60 % 60, s = second % 60;
  if (index == kSeconds) s = decode(value) % 60;
  if (index == kMinutes) m = decode(value) % 60;
  if (index == kHours) h = decode_hours(value) % 24;
  // Adds only the difference within the current day, so the date stays put. Changing the hour from
  // 14 to 15 adds 3600.
  offset_seconds_ += int64_t(h * 3600 + m * 60 + s) - second;
}

uint8_t Cmos::read(uint8_t index) {
  index &= kIndexMask;
  if (index == kStatusC) {
    uint8_t flags = ram_[kStatusC];
    ram_[kStatusC] = 0;
    pic_.lower(irqs::kCmos);
    return flags;
  }
  return read_time_register(index);
}

void Cmos::write(uint8_t index, uint8_t value) {
  index &= kIndexMask;
  switch (index) {
    case kSeconds:
    case kMinutes:
    case kHours:
      write_time_register(index, value);
      return;
    case kStatusC:
    case kStatusD:
      return;  // read-only
    case kStatusA:
      ram_[kStatusA] = value & 0x7F;  // bit 7 (update in progress) is read-only
      restart_periodic();
      return;
    case kStatusB: {
      bool was_enabled = ram_[kStatusB] & kBPeriodicEnable;
      ram_[kStatusB] = value;
      // If the enable bit was already set, the running schedule keeps its phase; otherwise the
      // first interrupt comes one full period from now.
      if (!was_enabled) restart_periodic();
      return;
    }
    default:
      ram_[index] = value;
  }
}

std::optional<int64_t> Cmos::periodic_period_ns() const {
  int rate = ram_[kStatusA] & 0x0F;
  if (!(ram_[kStatusB] & kBPeriodicEnable) || rate == 0) return std::nullopt;
  // Rates 1 and 2 alias 8 and 9 on the 32.768 kHz time base.
  if (rate < 3) rate += 7;
  // Rate 6 gives 32768 >> 5 = 1024 Hz, and the division rounds its period down to 976562 ns.
  uint32_t hz = kTimeBaseHz >> (rate - 1);
  return kNsPerSecond / hz;
}

void Cmos::restart_periodic() {
  periodic_epoch_ns_ = machine_.now_ns();
  periodic_count_ = 0;
}

std::optional<int64_t> Cmos::next_event_ns() const {
  auto period = periodic_period_ns();
  if (!period) return std::nullopt;
  return periodic_epoch_ns_ + int64_t(periodic_count_ + 1) * *period;
}

void Cmos::fire(int64_t now_ns) {
  auto period = periodic_period_ns();
  if (!period) return;
  // Periods missed by a late call are merged into one interrupt: with a count of 4 and seven
  // periods elapsed, the count becomes 7 and the eighth is due next. The + 1 makes each call
  // advance the schedule even when no new period has elapsed.
  periodic_count_ =
      std::max(periodic_count_ + 1, uint64_t((now_ns - periodic_epoch_ns_) / *period));
  ram_[kStatusC] |= kCPeriodicFlag | kCIrqFlag;
  pic_.raise(irqs::kCmos);  // the line stays up until register C is read
}

}  // namespace pc
