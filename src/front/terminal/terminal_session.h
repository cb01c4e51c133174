#pragma once
#include <termios.h>

#include <chrono>
#include <string>

#include "front/terminal/picture_painter.h"

namespace front::terminal {

// The terminal in raw mode for the length of a run: no echo, no line
// editing, no signals from keys (Ctrl+C arrives as a byte), the cursor
// hidden until the program's is drawn. Everything it changes is put back
// when it goes, and also when the process ends through exit(), a
// terminating signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT) or a crash (abort,
// SIGSEGV, ...): the signal's handler restores the terminal, then lets the
// signal do what it did before.
class TerminalSession {
 public:
  // Throws std::runtime_error when `in_fd` is not a terminal.
  TerminalSession(int in_fd, int out_fd);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Asks the terminal for the kitty keyboard protocol and switches on its
  // press/release reports with base-layout keys where granted. Input that
  // arrives meanwhile is kept in `early_input`.
  bool enable_kitty_keyboard(std::chrono::milliseconds timeout, std::string& early_input);

  TerminalSize size() const;
  void write(std::string_view bytes) const;
  int input_fd() const { return in_fd_; }

 private:
  int in_fd_;
  int out_fd_;
};

}  // namespace front::terminal
