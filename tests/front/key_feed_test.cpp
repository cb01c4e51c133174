/*
 * Checks the queue between a front that collects key bytes and the machine's keyboard. Bytes are
 * added at any time, but deliver() hands them over only once a machine is attached, and its result
 * tells whether anything went over.
 */
#include "front/key_feed.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"

namespace {

class RecordingKeyboard : public pc::KeyboardInput {
 public:
  void send(uint8_t byte) override { sent.push_back(byte); }
  bool drained() const override { return true; }
  std::vector<uint8_t> sent;
};

// Bytes from before and after attach() share one queue, so 0x1C must follow the earlier pair.
TEST(KeyFeed, KeysWaitForThePcThenGoOverInOrderOnce) {
  pc::Machine machine;
  RecordingKeyboard keyboard;
  machine.set_keyboard_input(&keyboard);
  front::KeyFeed keys;
  const std::vector<uint8_t> early = {0x1E, 0x9E}, later = {0x1C};
  keys.add(early);
  EXPECT_FALSE(keys.deliver()) << "typed before the program first waited";
  keys.attach(machine);
  keys.add(later);
  EXPECT_TRUE(keys.deliver());
  EXPECT_EQ(keyboard.sent, (std::vector<uint8_t>{0x1E, 0x9E, 0x1C}));
  EXPECT_FALSE(keys.deliver()) << "nothing left";
  EXPECT_EQ(keyboard.sent.size(), 3u);
}

TEST(KeyFeed, APcWithoutAKeyboardControllerDropsTheKeys) {
  pc::Machine machine;
  front::KeyFeed keys;
  keys.attach(machine);
  const std::vector<uint8_t> bytes = {0x1E};
  keys.add(bytes);
  EXPECT_FALSE(keys.deliver());
  RecordingKeyboard keyboard;
  machine.set_keyboard_input(&keyboard);
  // A keyboard is present now, so a false result shows that the earlier deliver() emptied the
  // queue.
  EXPECT_FALSE(keys.deliver());
  EXPECT_TRUE(keyboard.sent.empty()) << "dropped, not kept for a later keyboard";
}

}  // namespace
