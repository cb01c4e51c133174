#pragma once
// The resident inflate service: a separate program in the PC, loaded before
// the viewer, that answers on INT 42h.
#include <cstdint>

#include "pc/code_map.h"
#include "pc/regs.h"

namespace pc {

class Machine;

class InflateService {
 public:
  static constexpr uint8_t kInterrupt = 0x42;

  // Hooks INT 42h.
  explicit InflateService(Machine& machine);
  InflateService(const InflateService&) = delete;
  InflateService& operator=(const InflateService&) = delete;
  ~InflateService();

 private:
  void serve(Regs& regs);

  Machine& machine_;
  CodeSegment code_;
};

}  // namespace pc
