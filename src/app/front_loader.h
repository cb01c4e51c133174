#pragma once
// Opens the window or the terminal front, a plugin beside the executable (or
// in ../lib/tovrek from it, as installed), only when that front is chosen.
#include <memory>

#include "front/terminal/terminal_console.h"
#include "front/window/window_console.h"
#include "pc/console.h"

namespace app {

// Throw std::runtime_error with a message for the user: the plugin is not
// installed, its library is missing (naming the Debian package), or the
// front cannot start.
std::unique_ptr<pc::Console> load_window_console(const front::window::WindowOptions& options);
std::unique_ptr<pc::Console> load_terminal_console(const front::terminal::TerminalOptions& options);

}  // namespace app
