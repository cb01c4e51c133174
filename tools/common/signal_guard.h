#pragma once
// What must be undone however a tool ends: a terminal left without echo, a
// temporary output file. SIGINT, SIGTERM, SIGHUP and SIGQUIT undo both and
// then end the tool as the signal would; SIGTSTP (Ctrl+Z) gives the terminal
// its settings back before the tool stops, and SIGCONT (fg) takes echo away
// again.
#include <termios.h>

#include <string>

namespace tool {

// The terminal `fd` runs with `quiet` until release_terminal(); `saved` is
// what a signal puts back.
void guard_terminal(int fd, const termios& saved, const termios& quiet);
void release_terminal();

// Creates a file from the mkostemp() pattern `path` (its XXXXXX replaced),
// removed if a signal ends the tool before release_temporary_file(); the
// descriptor, or -1 with errno set.
int create_guarded_temporary_file(std::string& path);
void release_temporary_file();

}  // namespace tool
