#pragma once
// What a DOS program has: ports, software interrupts, the interrupt flag, the
// halt instruction, memory, its language run time, the resident inflate
// service's interface, secure wiping and the stage timers of a profiling
// build. The program's modules include this and nothing else of the PC.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/far_ptr.h"
#include "pc/inflate_interface.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "pc/regs.h"
#include "pc/runtime.h"
#include "pc/stage_timer.h"
#include "pc/wiping.h"

namespace pc {

class Machine;

// The PC the program runs in; set by the loader for the length of a run.
Machine& machine();
void bind_program(Machine* machine);

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
void intr(uint8_t n, Regs& regs);
void cli();
void sti();
// HLT: waits, without spinning, until an interrupt has been delivered.
void idle();
Memory& mem();
// The value of a boot setting of the PC, if it was booted with one.
std::optional<std::string> boot_setting(std::string_view name);

}  // namespace pc
