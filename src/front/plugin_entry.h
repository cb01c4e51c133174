#pragma once
// The window and terminal fronts are plugins that tovrek opens with dlopen
// only when that front is chosen, so that other runs never load SDL2 or
// libchafa. Each plugin exports one entry, found by name, that makes its
// console (owned by the caller) or throws std::runtime_error. The plugins use
// the PC and the shared front code of the executable that opens them, so a
// plugin fits only the tovrek it was built with: each also exports the
// version of that tovrek (plugin_version.cpp), which the loader checks before
// it calls the entry.
#include <stdexcept>

namespace pc {
class Console;
}
namespace front::window {
struct WindowOptions;
}
namespace front::terminal {
struct TerminalOptions;
}

extern "C" {
pc::Console* tovrek_make_window_console(const front::window::WindowOptions& options);
pc::Console* tovrek_make_terminal_console(const front::terminal::TerminalOptions& options);
extern const char tovrek_front_plugin_version[];
}

namespace front {

inline constexpr const char* kPluginVersionSymbol = "tovrek_front_plugin_version";

// Thrown by the window's entry when no display can be reached; the loader
// adds what the environment suggests.
class NoDisplay : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PluginEntry {
  const char* file;     // beside tovrek, or in ../lib/tovrek from it
  const char* symbol;   // the entry's name
  const char* package;  // the Debian package of the library the plugin needs
};

inline constexpr PluginEntry kWindowPlugin = {"tovrek-window.so", "tovrek_make_window_console",
                                              "libsdl2-2.0-0"};
inline constexpr PluginEntry kTerminalPlugin = {"tovrek-terminal.so",
                                                "tovrek_make_terminal_console", "libchafa0"};

}  // namespace front
