/*
 * Forwards the program's free functions to the one Machine held in a file-level pointer, which
 * bind_program must set before the first of those calls and change before that machine goes.
 */
#include "pc/program.h"

#include <stdexcept>

#include "pc/machine.h"

namespace pc {

namespace {
Machine* current = nullptr;
}

// Throws std::logic_error while nothing is bound, so the forwarders never use a null pointer.
Machine& machine() {
  if (!current) throw std::logic_error("no PC is running a program");
  return *current;
}

void bind_program(Machine* m) { current = m; }

uint8_t port_in(uint16_t port) { return machine().in(port); }
void port_out(uint16_t port, uint8_t value) { machine().out(port, value); }
void intr(uint8_t n, Regs& regs) { machine().intr(n, regs); }
void cli() { machine().cli(); }
void sti() { machine().sti(); }
void idle() { machine().idle(); }
Memory& mem() { return machine().memory(); }

std::optional<std::string> boot_setting(std::string_view name) {
  const BootSettings& settings = machine().boot_settings();
  const auto found = settings.find(name);
  if (found == settings.end()) return std::nullopt;
  return found->second;
}

}  // namespace pc
