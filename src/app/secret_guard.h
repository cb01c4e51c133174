#pragma once

namespace app {

// Keeps the viewer's secrets out of what a dying process leaves: no core
// file (the soft core limit goes to 0; a debugger still attaches, and a
// developer who wants a core raises the limit in the debugger), and a
// terminating signal (SIGTERM, SIGINT, SIGHUP, abort, a crash, ...) first
// wipes the listed secret areas, the program's wipers and the stack, then
// ends the process as it would have. Signals that already have a handler or
// are ignored are left alone; an exit() from within a run wipes the listed
// secrets too. Call once, early in main.
void guard_secrets();

}  // namespace app
