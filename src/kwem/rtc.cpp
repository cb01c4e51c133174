#include "kwem/rtc.h"

#include "pc/program.h"

namespace kwem::rtc {

namespace {

constexpr uint8_t kSeconds = 0x00;
constexpr uint8_t kMinutes = 0x02;
constexpr uint8_t kHours = 0x04;

// Two BCD digits of one register into Time[at] and Time[at + 1].
void put_register(xtypes::String& Time, size_t at, uint8_t reg) {
  pc::port_out(pc::ports::kCmosIndex, reg);
  const uint8_t b = pc::port_in(pc::ports::kCmosData);
  Time[at] = uint8_t('0' + (b >> 4));
  Time[at + 1] = uint8_t('0' + (b & 0x0F));
}

}  // namespace

xtypes::String getRTCTime() {
  xtypes::String Time("hh:mm:ss");
  put_register(Time, 0, kHours);
  put_register(Time, 3, kMinutes);
  put_register(Time, 6, kSeconds);
  return Time;
}

}  // namespace kwem::rtc
