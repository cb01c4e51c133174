/*
 * Plays a key script to the PC in place of a person. wait() works through what is open in a fixed
 * order: a byte the program has not read, then the bytes still queued, then a running pause. Only
 * when all three are done does take_action() load the next action, and the loop looks again. It
 * returns after sending one byte or moving the clock, and throws when the script is used up.
 */
#include "front/headless.h"

#include <algorithm>
#include <stdexcept>

#include "front/shot.h"
#include "pc/errors.h"
#include "pc/machine.h"

namespace front {

namespace {
constexpr int kShotFailedExitCode = pc::exit_status::kStopped;
}

HeadlessConsole::HeadlessConsole(KeyScript script, std::optional<std::filesystem::path> shot_dir,
                                 ShotObserver observer)
    : script_(std::move(script)), shot_dir_(std::move(shot_dir)), observer_(std::move(observer)) {}

void HeadlessConsole::wait(pc::Machine& machine, std::optional<int64_t> next_event_ns) {
  pc::KeyboardInput* keyboard = machine.keyboard_input();
  for (;;) {
    if (keyboard && !keyboard->drained()) {
      // The program has not read the last byte yet: only time can help it on.
      if (!next_event_ns) {
        throw pc::GuestFault("the program waits without reading the keyboard, and no timer runs");
      }
      machine.advance_to(*next_event_ns);
      return;
    }
    if (next_byte_ < pending_bytes_.size()) {
      if (!keyboard) throw pc::GuestFault("the PC has no keyboard controller");
      send_next_byte(*keyboard);
      return;
    }
    if (wait_until_ns_) {
      if (machine.now_ns() < *wait_until_ns_) {
        // The nearer of the two times wins: with a pause until 500 ms and an event at 200 ms the
        // clock goes to 200 ms, and wait_until_ns_ stays set for the next call.
        machine.advance_to(std::min(*wait_until_ns_, next_event_ns.value_or(*wait_until_ns_)));
        return;
      }
      wait_until_ns_.reset();
    }
    if (!take_action(machine)) {
      throw pc::Stop{kScriptEndedExitCode,
                     "the key script has ended, but the program waits for more input"};
    }
  }
}

bool HeadlessConsole::take_action(pc::Machine& machine) {
  if (next_action_ >= script_.size()) return false;
  KeyAction& action = script_[next_action_++];
  switch (action.kind) {
    case KeyAction::Kind::Keys:
      // The script's copy goes once taken, the pending copy once typed.
      pc::wipe_all(pending_bytes_);
      pending_bytes_.assign(action.bytes.begin(), action.bytes.end());
      pc::secure_wipe(action.bytes.data(), action.bytes.size());
      next_byte_ = 0;
      break;
    case KeyAction::Kind::Wait:
      // The pause counts from when the action is taken, after all earlier keys were read.
      wait_until_ns_ = machine.now_ns() + action.wait_ms * 1'000'000;
      break;
    case KeyAction::Kind::Shot:
      shoot(action.shot_name, machine.screen());
      break;
  }
  return true;
}

void HeadlessConsole::send_next_byte(pc::KeyboardInput& keyboard) {
  keyboard.send(pending_bytes_[next_byte_++]);
}

void HeadlessConsole::shoot(const std::string& name, const pc::Screen& screen) {
  if (observer_) observer_(name, screen);
  if (!shot_dir_) return;
  try {
    write_shot(*shot_dir_, name, screen);
  } catch (const std::runtime_error& error) {
    // The observer has had the picture by now; a failed write ends the run with its own exit code.
    throw pc::Stop{kShotFailedExitCode, error.what()};
  }
}

}  // namespace front
