/*
 * Derives the count of one timer channel and its IRQ 0 pulses from the machine's nanosecond clock.
 * No counter is stepped: loading a count stores a divisor and a start time, and the count read
 * back and the tick times are computed from those two. next_event_ns announces the following tick,
 * and fire advances ticks_, which moves that announcement on.
 */
#include "pc/pit.h"

#include <algorithm>

#include "pc/ports.h"
#include "pc/trace.h"

namespace pc {

namespace {
constexpr int64_t kNsPerSecond = 1'000'000'000;

void unwired_channel(uint16_t data_port) {
  trace::unmodelled("PIT channel %d (it is wired to nothing)", data_port - ports::kPitChannel0);
}
}  // namespace

Pit::Pit(Machine& machine, PicPair& pic) : machine_(machine), pic_(pic) {
  machine_.map_port(ports::kPitChannel0,
                    {[this] { return read_count(); }, [this](uint8_t v) { write_count(v); }});
  machine_.map_port(ports::kPitControl, {nullptr, [this](uint8_t v) { write_control(v); }});
  for (uint16_t port : {ports::kPitChannel1, ports::kPitChannel2}) {
    machine_.map_port(port, {[port] {
                               unwired_channel(port);
                               return uint8_t(0xFF);
                             },
                             [port](uint8_t) { unwired_channel(port); }});
  }
  // The channel counts from construction on (mode 3, 65 536 cycles), so the epoch must be set
  // before the machine can ask for an event.
  epoch_ns_ = machine_.now_ns();
  machine_.add_timed_source(this);
}

// The machine holds this pointer and handlers that capture it, so it must outlive the timer and
// drop both here.
Pit::~Pit() {
  machine_.remove_timed_source(this);
  machine_.unmap_port(ports::kPitChannel0);
  machine_.unmap_port(ports::kPitControl);
  machine_.unmap_port(ports::kPitChannel1);
  machine_.unmap_port(ports::kPitChannel2);
}

// For example 36h selects channel 0, low then high byte, mode 3.
void Pit::write_control(uint8_t value) {
  if (value >> 6 == 3) {
    trace::unmodelled("the PIT's read-back command (%02Xh)", value);
    return;
  }
  if (value >> 6 != 0) {
    unwired_channel(uint16_t(ports::kPitChannel0 + (value >> 6)));
    return;
  }
  auto access = Access((value >> 4) & 3);
  if (access == Access::Latch) {
    // A second latch command leaves an unread latched count alone.
    if (!latch_) latch_ = current_count();
    return;
  }
  access_ = access;
  mode_ = (value >> 1) & 7;
  if (mode_ > 5) mode_ &= 3;  // modes 6 and 7 are aliases of 2 and 3
  // A control word stops the counter until a new count is written.
  counting_ = false;
  low_written_ = false;
  high_read_next_ = false;
  latch_.reset();
}

void Pit::write_count(uint8_t value) {
  switch (access_) {
    case Access::Low:
      start_counting(value);
      return;
    case Access::High:
      start_counting(uint32_t(value) << 8);
      return;
    case Access::LowHigh:
      if (!low_written_) {
        count_low_ = value;
        low_written_ = true;
        return;
      }
      low_written_ = false;
      // The old count runs on until the high byte arrives: A9h then 04h loads 04A9h, 1193 cycles
      // or about 1000 Hz.
      start_counting(uint32_t(value) << 8 | count_low_);
      return;
    case Access::Latch:
      return;
  }
}

void Pit::start_counting(uint32_t divisor) {
  divisor_ = divisor == 0 ? kStandardDivisor : divisor;
  epoch_ns_ = machine_.now_ns();
  ticks_ = 0;
  counting_ = true;
}

uint8_t Pit::read_count() {
  uint16_t count = latch_.value_or(current_count());
  bool high = access_ == Access::High;
  if (access_ == Access::LowHigh) {
    high = high_read_next_;
    high_read_next_ = !high_read_next_;
  }
  // In LowHigh the latch survives the low read, so both bytes come from one count.
  if (access_ != Access::LowHigh || high) latch_.reset();
  return high ? uint8_t(count >> 8) : uint8_t(count);
}

uint16_t Pit::current_count() const {
  if (!counting_) return uint16_t(divisor_);
  // Ranges from the divisor down to 1; a full 65 536 reads as 0. With divisor 1000, 2300 cycles
  // give 700.
  return uint16_t(divisor_ - elapsed_cycles(machine_.now_ns()) % divisor_);
}

// The product would overflow 64 bits after about 4.3 hours.
uint64_t Pit::elapsed_cycles(int64_t now_ns) const {
  __extension__ using Wide = unsigned __int128;
  return uint64_t(Wide(uint64_t(now_ns - epoch_ns_)) * kPitClockHz / kNsPerSecond);
}

// Counting from the epoch keeps rounding errors from adding up over the ticks.
int64_t Pit::tick_time_ns(uint64_t tick) const {
  __extension__ using Wide = unsigned __int128;
  return epoch_ns_ + int64_t(Wide(tick) * divisor_ * kNsPerSecond / kPitClockHz);
}

std::optional<int64_t> Pit::next_event_ns() const {
  if (!counting_ || (!periodic() && ticks_ > 0)) return std::nullopt;
  return tick_time_ns(ticks_ + 1);
}

void Pit::fire(int64_t now_ns) {
  // A host that fell behind skips the missed cycles: the controller would
  // have latched only one request for them anyway.
  ++ticks_;
  if (periodic()) {
    // Both conversions round down: tick 1 of 65 536 cycles falls at 54 925 493 ns, where only 65
    // 535 cycles have elapsed and the division gives 0. Hence the max, and the loop that puts the
    // next tick after now_ns.
    ticks_ = std::max(ticks_, elapsed_cycles(now_ns) / divisor_);
    while (tick_time_ns(ticks_ + 1) <= now_ns) ++ticks_;
  }
  pic_.pulse(irqs::kTimer);
}

}  // namespace pc
