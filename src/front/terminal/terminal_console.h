#pragma once
#include <memory>

#include "front/messages.h"
#include "pc/console.h"

namespace front::terminal {

struct TerminalOptions {
  int in_fd = 0;
  int out_fd = 1;
  MessageBoard* messages = nullptr;  // shown on the bottom lines while they wait for a key
};

// The PC's screen and keyboard in the terminal the program was started
// from. The terminal is in raw mode while the console lives and is restored
// when it goes (or the process ends otherwise). Ctrl+C ends the run (exit
// code 130). Throws std::runtime_error when standard input is no terminal.
std::unique_ptr<pc::Console> make_terminal_console(const TerminalOptions& options = {});

}  // namespace front::terminal
