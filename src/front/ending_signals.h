#pragma once
#include <array>
#include <csignal>

namespace front {

// The signals whose default action ends the process and that a handler can
// catch: sent by a user, a shell or the system (SIGTERM, SIGINT, SIGHUP,
// SIGQUIT, SIGPIPE, timers, limits, SIGUSR1/2) or a fault (abort, SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGSYS).
inline constexpr std::array kEndingSignals = {
    SIGTERM, SIGINT,    SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGSYS};

// What an ending signal undoes before the process ends, in this order: the
// terminal is given back first (whatever follows, the shell gets it in its
// own modes), then the files not yet written whole are removed, then the
// secrets are wiped.
enum class EndingStep { GiveBackTerminal, RemovePartialFiles, WipeSecrets, kCount };

// Sets what `step` does: an async-signal-safe function, or nullptr for
// nothing. The first call puts the one handler on each ending signal that
// has the default action; one with a handler (a sanitizer's, a debugger's)
// or ignored (nohup) is left alone. The handler runs the steps with every
// signal blocked, wipes the stack it ran on above itself (when that is the
// stack of the thread that made the first call), and ends the process as
// the signal would have.
void set_ending_step(EndingStep step, void (*undo)());

}  // namespace front
