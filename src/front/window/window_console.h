#pragma once
#include <filesystem>
#include <memory>

#include "front/messages.h"
#include "pc/console.h"

namespace front::window {

struct WindowOptions {
  bool fullscreen = false;
  // Keys as the host's layout types them (each character sent as the keys
  // that type it on the viewer's German layout), or else by position.
  bool typed_layout = true;
  std::filesystem::path screenshots = ".";  // where Ctrl+F5 puts its pictures
  MessageBoard* messages = nullptr;         // drawn over the bottom while they wait for a key
};

// The PC's screen and keyboard in a desktop window (SDL2). The keys are the
// physical keys, sent as a PC keyboard sends them, or the typed characters
// (typed_layout). The window keeps three combinations for itself: Alt+Enter
// toggles fullscreen, Ctrl+F5 writes the whole screen as a new PNG file and
// names it on stderr, Ctrl+F9 ends the run at once (exit code 0). Closing
// the window ends the run too (exit code 1). Throws std::runtime_error when
// no window can be opened.
std::unique_ptr<pc::Console> make_window_console(const WindowOptions& options = {});

}  // namespace front::window
