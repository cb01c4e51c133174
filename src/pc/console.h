#pragma once
#include <cstdint>
#include <optional>

#include "pc/screen.h"

namespace pc {

class Machine;

// A person's side of the PC: it shows the screen and supplies the keyboard.
// The PC drives it from its safe points; everything runs on one thread.
class Console {
 public:
  virtual ~Console() = default;

  // Real time only: called at most every ~16 ms while the program works.
  virtual void present(const Screen&) {}

  // The program waits for something to happen. `next_event_ns` is the PC
  // time of the next timed event (a timer tick), if any.
  // Real time: block until host input arrives (hand it to the keyboard) or
  // that time comes. Virtual time: supply input, or let time pass with
  // Machine::advance_to, or end the run by throwing Stop. Either way the call
  // must make progress.
  virtual void wait(Machine& machine, std::optional<int64_t> next_event_ns) = 0;
};

// Where a front puts the bytes the keyboard sends (set-1 scan codes). The
// controller passes them to the program one at a time.
class KeyboardInput {
 public:
  virtual ~KeyboardInput() = default;
  virtual void send(uint8_t byte) = 0;
  // True when every byte sent so far has been read by the program.
  virtual bool drained() const = 0;
};

}  // namespace pc
