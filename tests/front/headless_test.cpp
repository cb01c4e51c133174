/*
 * Runs a key script against a real machine with a fake keyboard and a 10 ms ticker. Each wait()
 * stands for one moment at which the program waits for input, and the test plays the program by
 * clearing `unread`. The console then either sends a byte, takes a shot, or lets PC time pass to
 * the next event, and the tests compare bytes, ticks and shots.
 */
#include "front/headless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/errors.h"
#include "pc/machine.h"

namespace {

// A controller that holds sent bytes until the test says the program read them.
class FakeKeyboard : public pc::KeyboardInput {
 public:
  void send(uint8_t byte) override {
    sent.push_back(byte);
    unread = true;
  }
  bool drained() const override { return !unread; }
  std::vector<uint8_t> sent;
  bool unread = false;
};

class Ticker : public pc::TimedSource {
 public:
  std::optional<int64_t> next_event_ns() const override { return next; }
  // The next tick is counted from the time passed in, so ticks fall at 10, 20 and 30 ms as long as
  // each is delivered on time.
  void fire(int64_t now_ns) override {
    ++ticks;
    next = now_ns + kPeriodNs;
  }
  static constexpr int64_t kPeriodNs = 10'000'000;
  int64_t next = kPeriodNs;
  int ticks = 0;
};

struct Shot {
  std::string name;
  int64_t at_ns;
  // Counts bytes, not keys: a typed 'z' adds two, its press and its release.
  size_t keys_sent;
};

class HeadlessTest : public ::testing::Test {
 protected:
  HeadlessTest() {
    machine.set_keyboard_input(&keyboard);
    machine.add_timed_source(&ticker);
  }
  front::HeadlessConsole console(const char* script) {
    return front::HeadlessConsole(front::parse_key_script(script), std::nullopt,
                                  [this](const std::string& name, const pc::Screen&) {
                                    shots.push_back({name, machine.now_ns(), keyboard.sent.size()});
                                  });
  }
  void wait(front::HeadlessConsole& c) { c.wait(machine, machine.next_event_ns()); }

  pc::Machine machine;
  FakeKeyboard keyboard;
  Ticker ticker;
  std::vector<Shot> shots;
};

TEST_F(HeadlessTest, SendsOneByteOnlyAfterTheProgramReadThePreviousOne) {
  auto c = console("?");
  wait(c);
  EXPECT_EQ(keyboard.sent, (std::vector<uint8_t>{0x2A}));
  wait(c);  // not read yet: time passes instead
  wait(c);
  EXPECT_EQ(keyboard.sent.size(), 1u);
  EXPECT_EQ(ticker.ticks, 2);
  // '?' needs four bytes; one is out already, so three reads bring the rest.
  for (int i = 0; i < 3; ++i) {
    keyboard.unread = false;
    wait(c);
  }
  EXPECT_EQ(keyboard.sent, (std::vector<uint8_t>{0x2A, 0x0C, 0x8C, 0xAA}));
  EXPECT_EQ(ticker.ticks, 2) << "typing takes no PC time";
}

TEST_F(HeadlessTest, ShotsAndWaitsHappenInScriptOrderWhenTheProgramWaits) {
  auto c = console("{shot first}z{wait 35}{shot second}y");
  wait(c);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].name, "first");
  EXPECT_EQ(shots[0].keys_sent, 0u);
  // The bound ends the loop if the second shot never comes. The 35 ms lie between the ticks at 30
  // and 40, so the shot's time shows that the script's wait ends at its own deadline and not at a
  // tick.
  for (int i = 0; i < 6 && shots.size() < 2; ++i) {
    keyboard.unread = false;
    wait(c);
  }
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[1].keys_sent, 2u);
  EXPECT_EQ(shots[1].at_ns, 35'000'000);
  EXPECT_EQ(ticker.ticks, 3) << "ticks at 10, 20 and 30 ms were delivered";
}

TEST_F(HeadlessTest, EndedScriptStopsTheRunWith124) {
  auto c = console("");
  // Caught by hand because the exit code and message are checked too.
  try {
    wait(c);
    FAIL() << "no stop";
  } catch (const pc::Stop& stop) {
    EXPECT_EQ(stop.exit_code, 124);
    EXPECT_NE(stop.message.find("key script has ended"), std::string::npos);
  }
}

TEST_F(HeadlessTest, UnreadByteWithoutTimersIsAGuestFault) {
  machine.remove_timed_source(&ticker);
  auto c = console("ab");
  wait(c);
  // The first byte is still unread and no timer is left, so neither typing nor time can move the
  // program on.
  EXPECT_THROW(wait(c), pc::GuestFault);
}

}  // namespace
