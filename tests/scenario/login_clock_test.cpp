// The clock against the foreground's output: a timer tick is made pending at
// every safe point of the run, so the clock writes between any two text
// operations of the login screen and of the echo.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kwem/kwem.h"
#include "kwem/screen_cells.h"
#include "kwem/script_console.h"
#include "pc/pc.h"

namespace {

using namespace script_console;
using screen_cells::Snapshot;
using screen_cells::text;

// Always due, so the PC runs it at every safe point (real time mode). With
// interrupts enabled it raises IRQ 0 and, once the keyboard has taken the
// bytes before, hands it the next key; the keys of the login only while the
// program's keyboard driver is installed.
class TickAtEverySafePoint : public pc::TimedSource {
 public:
  TickAtEverySafePoint(pc::Pc& pc, std::vector<uint8_t> keys, size_t shoot_after)
      : pc_(pc),
        keys_(std::move(keys)),
        shoot_after_(shoot_after),
        system_keyboard_(pc.machine().vector(0x09)) {}

  std::optional<int64_t> next_event_ns() const override { return 0; }
  void fire(int64_t) override {
    if (!pc_.machine().interrupt_flag()) return;
    ++ticks_raised;
    pc_.pic().pulse(0);
    if (!pc_.kbc().drained()) return;
    if (next_key_ == shoot_after_ && !shot) shot.emplace(pc_.machine().screen());
    // The first handler to replace the system's is the keyboard driver.
    const pc::FarPtr keyboard = pc_.machine().vector(0x09);
    if (!driver_ && keyboard != system_keyboard_) driver_ = keyboard;
    if (next_key_ < shoot_after_ && keyboard != driver_) return;
    if (next_key_ < keys_.size()) pc_.kbc().send(keys_[next_key_++]);
  }

  std::optional<Snapshot> shot;
  uint64_t ticks_raised = 0;

 private:
  pc::Pc& pc_;
  std::vector<uint8_t> keys_;
  size_t shoot_after_;
  pc::FarPtr system_keyboard_;
  std::optional<pc::FarPtr> driver_;
  size_t next_key_ = 0;
};

TEST(LoginClock, ATickAtEverySafePointLeavesTheLoginBoxAndTheEchoUnbroken) {
  std::vector<uint8_t> keys = line(kDemoUser);
  for (uint8_t b : kDemoPassword) keys.push_back(b);
  keys.push_back(kEnter);
  const size_t after_password = keys.size();
  keys.push_back(kEnter | 0x80);
  keys.push_back(0x39);  // the key that ends the display
  keys.push_back(0xB9);

  pc::PcConfig config;
  config.time_mode = pc::TimeMode::Real;
  config.cmos_seconds_of_day = 9 * 3600 + 5 * 60 + 7;
  pc::Pc pc(config);
  TickAtEverySafePoint ticks(pc, keys, after_password);
  pc.machine().add_timed_source(&ticks);
  pc::RunResult result = pc.run(kwem::main_program);
  pc.machine().remove_timed_source(&ticks);

  ASSERT_EQ(result.exit_code, 0) << result.message;
  ASSERT_TRUE(ticks.shot);
  EXPECT_GT(ticks.ticks_raised, 200u);
  const Snapshot& s = *ticks.shot;
  const std::string d = "\xC9\xBB\xC8\xBC\xCD\xBA";
  EXPECT_EQ(text(s, 1, 1, 68), d[0] + std::string(67, d[4]));
  EXPECT_EQ(text(s, 69, 1, 4), "[09:");
  EXPECT_EQ(text(s, 72, 1, 1) + text(s, 75, 1, 1) + text(s, 78, 1, 3),
            "::]" + std::string(1, d[4]) + d[1]);
  EXPECT_EQ(text(s, 2, 3, 51), std::string(28, ' ') + "Tovrek PNG Image Viewer");
  EXPECT_EQ(text(s, 21, 21, 38), d[0] + std::string(36, d[4]) + d[1]);
  EXPECT_EQ(text(s, 21, 30, 38), d[2] + std::string(36, d[4]) + d[3]);
  for (int y = 22; y <= 29; ++y) {
    EXPECT_EQ(text(s, 21, y, 1) + text(s, 58, y, 1), d.substr(5, 1) + d.substr(5, 1)) << y;
  }
  EXPECT_EQ(text(s, 22, 23, 36), "      ----==== Login ====----       ");
  EXPECT_EQ(text(s, 22, 24, 36), std::string(36, ' '));
  EXPECT_EQ(text(s, 22, 25, 36), " User: demo" + std::string(25, ' '));
  EXPECT_EQ(text(s, 22, 26, 36), " Pass: ******" + std::string(23, ' '));
  for (int y = 27; y <= 29; ++y) EXPECT_EQ(text(s, 22, y, 36), std::string(36, ' ')) << y;
  EXPECT_EQ(s.cursor_column, 34);
  EXPECT_EQ(s.cursor_row, 25);
}

}  // namespace
