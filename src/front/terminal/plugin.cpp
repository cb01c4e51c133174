// The terminal front's plugin entry.
#include "front/plugin_entry.h"
#include "front/terminal/terminal_console.h"

pc::Console* tovrek_make_terminal_console(const front::terminal::TerminalOptions& options) {
  return front::terminal::make_terminal_console(options).release();
}
