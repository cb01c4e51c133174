#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "front/key_script.h"
#include "pc/console.h"
#include "pc/exit_status.h"
#include "pc/wiping.h"

namespace front {

// The front of scripted runs: keys come from a key script, pictures go to
// shot files. It runs the PC in virtual time, so a run is repeatable.
//
// An action is taken only when the program waits. Each byte goes to the
// keyboard controller once the program has read the one before; until then
// PC time runs on to the next timed event. When the program waits after the
// last action the run stops with exit code 124.
class HeadlessConsole : public pc::Console {
 public:
  // Called for every shot taken, also without a shot folder.
  using ShotObserver = std::function<void(const std::string& name, const pc::Screen&)>;

  static constexpr int kScriptEndedExitCode = pc::exit_status::kScriptEnded;

  // Without a shot folder, shots are only passed to the observer.
  HeadlessConsole(KeyScript script, std::optional<std::filesystem::path> shot_dir,
                  ShotObserver observer = {});

  void wait(pc::Machine& machine, std::optional<int64_t> next_event_ns) override;

  // Writes the shot named `name` of what the screen shows now.
  void shoot(const std::string& name, const pc::Screen& screen);

 private:
  // Takes the next action; false when the script has none left.
  bool take_action(pc::Machine& machine);
  void send_next_byte(pc::KeyboardInput& keyboard);

  KeyScript script_;
  size_t next_action_ = 0;
  pc::WipingBytes pending_bytes_;  // the keys being typed: a password's, maybe
  size_t next_byte_ = 0;
  std::optional<int64_t> wait_until_ns_;
  std::optional<std::filesystem::path> shot_dir_;
  ShotObserver observer_;
};

}  // namespace front
