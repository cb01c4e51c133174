#pragma once
#include <termios.h>

#include <chrono>
#include <string>

#include "front/terminal/picture_painter.h"
#include "front/terminal/terminal_replies.h"

namespace front::terminal {

// The terminal for the length of a run: the alternate screen in raw mode
// (no echo, no line editing, no signals from keys: Ctrl+C arrives as a
// byte), the cursor hidden until the program's is drawn. A dumb terminal
// (TERM=dumb) gets only the screen cleared.
//
// Everything it changes is put back when it goes, and also when the process
// ends through exit(), a terminating signal (SIGTERM, SIGHUP, SIGINT,
// SIGQUIT) or a crash (abort, SIGSEGV, ...): the signal's handler restores
// the terminal, then lets the signal do what it did before. The screen is
// cleared (pictures deleted) before the alternate screen is left, so nothing
// of the run stays on the terminal or in its scrollback.
//
// Stopped (SIGTSTP, or `suspend` for a typed Ctrl+Z), the terminal is
// restored until the process continues; then raw mode and the alternate
// screen come back and `take_redraw` says that everything must be drawn
// again, as it does after a resize (SIGWINCH).
class TerminalSession {
 public:
  // Throws std::runtime_error when `in_fd` or `out_fd` is not a terminal.
  TerminalSession(int in_fd, int out_fd, bool dumb);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Asks for the kitty keyboard flags, for the capabilities that tell the
  // colours (XTGETTCAP RGB, Tc, colors) when `ask_colours`, for the largest
  // sixel picture (XTSMGRAPHICS) and for the primary device attributes,
  // which every terminal answers and so end the replies. Waits at most
  // `timeout`; keys typed meanwhile are kept in `early_input`, and a reply
  // dropped for its length whose end has not come yet in `unfinished`.
  TerminalReplies query(bool ask_colours, std::chrono::milliseconds timeout,
                        std::string& early_input, DroppedSequence& unfinished);
  // Switches on the kitty keyboard's press/release reports with
  // base-layout keys (for a terminal whose replies have kitty flags).
  void enable_kitty_keyboard();
  // Kitty graphics are shown: they are deleted on the way out.
  void uses_kitty_graphics();

  // Stops the process as the terminal's Ctrl+Z would.
  void suspend() const;
  // Becomes readable when the terminal must be drawn again.
  int redraw_fd() const;
  // True when a resize or a continue came since the last call.
  bool take_redraw() const;

  TerminalSize size() const;
  void write(std::string_view bytes) const;
  int input_fd() const { return in_fd_; }
  // The byte the terminal's Backspace key sends, if it has one.
  std::optional<uint8_t> erase_byte() const;

 private:
  int in_fd_;
  int out_fd_;
};

}  // namespace front::terminal
