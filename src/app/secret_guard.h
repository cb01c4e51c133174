#pragma once

namespace app {

// Keeps the viewer's secrets out of what a dying process leaves: no core
// file (the soft core limit goes to 0 and the hard one stays, so
// `prlimit --core` can raise it for a run; a debugger still attaches), and a
// terminating signal (SIGTERM, SIGINT, SIGHUP, abort, a crash, ...) first
// removes the files not yet written whole (front::remove_partial_files),
// wipes the listed secret areas, the program's wipers and the stack, then
// ends the process as it would have (the steps of front/ending_signals).
// Signals that already have a handler or are ignored are left alone; an
// exit() from within a run wipes the listed secrets too. Call once, early in
// main.
void guard_secrets();

}  // namespace app
