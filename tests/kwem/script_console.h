#pragma once
// A console for the program's tests: runs one step each time the program
// waits with every key byte so far read, and lets PC time pass otherwise.
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "pc/console.h"
#include "pc/errors.h"
#include "pc/machine.h"

namespace script_console {

constexpr int kStepsUsedUp = 124;

class ScriptConsole : public pc::Console {
 public:
  using Step = std::function<void(pc::Machine&)>;

  ScriptConsole& then(Step step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  // Sends the bytes to the keyboard controller, which passes them on one at
  // a time.
  ScriptConsole& keys(std::vector<uint8_t> bytes) {
    return then([bytes = std::move(bytes)](pc::Machine& m) {
      for (uint8_t b : bytes) m.keyboard_input()->send(b);
    });
  }

  void wait(pc::Machine& m, std::optional<int64_t> next_event_ns) override {
    if (m.keyboard_input()->drained()) {
      if (steps_.empty()) throw pc::Stop{kStepsUsedUp, "the test's steps are used up"};
      Step step = std::move(steps_.front());
      steps_.pop_front();
      step(m);
      return;
    }
    if (next_event_ns) m.advance_to(*next_event_ns);
  }

 private:
  std::deque<Step> steps_;
};

// Set-1 make and break codes for each make code given.
inline std::vector<uint8_t> press(std::initializer_list<uint8_t> makes) {
  std::vector<uint8_t> bytes;
  for (uint8_t m : makes) {
    bytes.push_back(m);
    bytes.push_back(uint8_t(m | 0x80));
  }
  return bytes;
}

constexpr uint8_t kEnter = 0x1C;
// "demo" and "tovrek" on the German layout.
inline const std::vector<uint8_t> kDemoUser = press({0x20, 0x12, 0x32, 0x18});
inline const std::vector<uint8_t> kDemoPassword = press({0x14, 0x18, 0x2F, 0x13, 0x12, 0x25});

inline std::vector<uint8_t> line(std::vector<uint8_t> bytes) {
  bytes.push_back(kEnter);
  bytes.push_back(kEnter | 0x80);
  return bytes;
}

}  // namespace script_console
