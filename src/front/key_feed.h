#pragma once
#include <cstdint>
#include <span>

#include "pc/wiping.h"

namespace pc {
class Machine;
}

namespace front {

class MessageBoard;

// Keys on their way from a front to the PC's keyboard controller (set-1
// bytes). They wait, in a wiping buffer since they may be a password's,
// until the front knows its PC (when the program first waits) and then go
// over together; the message board, if any, hears of every handover.
class KeyFeed {
 public:
  explicit KeyFeed(MessageBoard* messages = nullptr) : messages_(messages) {}

  // The PC the keys go to.
  void attach(pc::Machine& machine) { machine_ = &machine; }
  pc::Machine* machine() const { return machine_; }

  void add(std::span<const uint8_t> set1_bytes);
  // Hands what waits to the keyboard controller; true when keys went. A PC
  // without a keyboard controller drops them.
  bool deliver();

 private:
  MessageBoard* messages_;
  pc::Machine* machine_ = nullptr;
  pc::WipingBytes waiting_;
};

}  // namespace front
