#pragma once
// The status clock: "[hh:mm:ss]" at columns 69-78 of row 1 on every timer
// tick, through its handler on the user timer tick INT 1Ch.
namespace kwem::clock {

// Sets the timer tick to 60 Hz for the rest of the run.
void init();
void init_clock();
void exit_clock();

}  // namespace kwem::clock
