#pragma once
#include <memory>

#include "pc/console.h"

namespace front::window {

struct WindowOptions {
  bool fullscreen = false;
};

// The PC's screen and keyboard in a desktop window (SDL2). The keys are the
// physical keys, sent as a PC keyboard sends them; Alt+Enter toggles
// fullscreen and is not passed on. Closing the window ends the run (exit
// code 1). Throws std::runtime_error when no window can be opened.
std::unique_ptr<pc::Console> make_window_console(const WindowOptions& options = {});

}  // namespace front::window
