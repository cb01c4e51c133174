/*
 * Queues key bytes until a machine is attached, then passes them on in order; the wipe comes last
 * because the message board still reads the same buffer.
 */
#include "front/key_feed.h"

#include "front/messages.h"
#include "pc/machine.h"

namespace front {

void KeyFeed::add(std::span<const uint8_t> set1_bytes) {
  waiting_.insert(waiting_.end(), set1_bytes.begin(), set1_bytes.end());
}

bool KeyFeed::deliver() {
  if (!machine_ || waiting_.empty()) return false;
  pc::KeyboardInput* keyboard = machine_->keyboard_input();
  if (keyboard) {
    for (uint8_t byte : waiting_) keyboard->send(byte);
    if (messages_) messages_->keys_sent(*machine_, waiting_);
  }
  pc::wipe_all(waiting_);
  return keyboard != nullptr;
}

}  // namespace front
