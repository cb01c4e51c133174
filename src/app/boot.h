#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "front/headless.h"
#include "front/key_script.h"
#include "front/messages.h"
#include "front/partial_file.h"
#include "login/login_file.h"
#include "pc/layout.h"
#include "pc/pc.h"

namespace app {

enum class FrontKind { Window, Terminal, Headless };

// How the window turns host keys into the viewer's keys: by their place on
// the keyboard, or by the character the host's layout types.
enum class KeyLayout { Positional, Typed };

struct BootOptions {
  FrontKind front = FrontKind::Headless;
  bool terminal_fallback = false;  // the window was only guessed: a terminal may stand in
  std::filesystem::path drive_a;   // the host folder that is drive A:
  std::optional<std::filesystem::path> image;   // instead: a drive A: with only this picture
  front::KeyScript keys;                        // headless only
  std::optional<std::filesystem::path> shots;   // headless shots; the window's screenshots
  std::optional<std::filesystem::path> record;  // an animated PNG of the run
  bool force = false;                           // the recording may replace a file
  std::vector<front::FileId> inputs;            // what the run reads: no output replaces it
  std::optional<int> cmos_seconds_of_day;
  uint32_t heap_bytes = pc::layout::kHeapMaxBytes;
  bool inflate_service = true;
  bool fullscreen = false;                       // window only
  std::optional<login::CheckValues> login;       // --login: instead of the built-in login
  KeyLayout layout = KeyLayout::Typed;           // window only
  front::HeadlessConsole::ShotObserver on_shot;  // headless: every shot, for in-process tests
};

// The bundled demo drive A:, found beside the running program: installed
// (../share/tovrek/drive_a), in its build tree, or where this build put it.
std::filesystem::path demo_drive();

// Where the viewer looks for its picture on drive A:.
inline constexpr const char* kImageFolder = "kwem";
inline constexpr const char* kImageName = "flag_M7c.png";

// The run went to its end but a shot or its recording could not be written.
inline constexpr int kOutputFailedExitCode = pc::exit_status::kStopped;

// A run cannot start (the picture cannot be read, the front is missing).
class BootError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The host file that stands for the viewer's picture, for the messages.
front::PictureOnHost picture_on_host(const BootOptions& options);

// Boots a PC with the front chosen, runs the viewer to its end and returns
// how it ended. A headless run writes the shot "exit" at the end. Throws
// BootError.
pc::RunResult boot_and_run(const BootOptions& options);

}  // namespace app
