// The window front's plugin entry.
#include "front/plugin_entry.h"
#include "front/window/window_console.h"

pc::Console* tovrek_make_window_console(const front::window::WindowOptions& options) {
  return front::window::make_window_console(options).release();
}
