/*
 * Runs getRTCTime on a PC whose clock is set to a chosen second of the day, in BCD or binary mode,
 * and compares the text.
 */
#include "kwem/rtc.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/pc.h"
#include "pc/program.h"

namespace {

std::string clock_text(int seconds_of_day, bool binary_mode = false) {
  pc::PcConfig config;
  config.cmos_seconds_of_day = seconds_of_day;
  pc::Pc pc(config);
  std::string text;
  pc.run([&] {
    if (binary_mode) {
      // Port 0x70 selects register 0Bh; setting its bit 2 switches the clock to binary.
      pc::port_out(0x70, 0x0B);
      const uint8_t b = pc::port_in(0x71);
      pc::port_out(0x70, 0x0B);
      pc::port_out(0x71, b | 0x04);
    }
    text = std::string(kwem::rtc::getRTCTime().view());
  });
  return text;
}

TEST(Rtc, ReadsHoursMinutesAndSecondsAsBcdDigits) {
  EXPECT_EQ(clock_text(9 * 3600 + 5 * 60 + 7), "09:05:07");
  EXPECT_EQ(clock_text(23 * 3600 + 59 * 60 + 59), "23:59:59");
  EXPECT_EQ(clock_text(0), "00:00:00");
}

// Each nibble is added to '0', so 3Bh gives '3' and ';'.
TEST(Rtc, TakesEveryRegisterAsBcdWhateverTheClocksMode) {
  // 23:59:59 in binary: 17h, 3Bh, 3Bh.
  EXPECT_EQ(clock_text(23 * 3600 + 59 * 60 + 59, true), "17:3;:3;");
}

}  // namespace
