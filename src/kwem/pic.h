#pragma once
// Isolation of the sixteen hardware interrupt vectors while the password is
// typed: only the clock (through INT 1Ch) and the keyboard driver see their
// interrupts; every other one is acknowledged and dropped.
namespace kwem::pic {

// Zeroes the snapshot, then takes the first one.
void init();
// Snapshot of vectors 08h-0Fh and 70h-77h.
void save_all_int();
// Points all sixteen at the isolation handlers.
void redirect_all_int();
// Puts the snapshot back.
void restore_all_int();

}  // namespace kwem::pic
