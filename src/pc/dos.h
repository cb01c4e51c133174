#pragma once
#include <cstdint>
#include <functional>

#include "pc/code_map.h"
#include "pc/machine.h"

namespace pc {

// DOS's INT 21h: set and get an interrupt vector (25h, 35h), end the program
// (4Ch), and the file functions 3Dh, 3Eh, 3Fh and 42h, which go to the file
// service of the mounted drive. Unknown functions fail with CF set and AX = 1
// (invalid function).
class Dos {
 public:
  static constexpr uint16_t kInvalidFunction = 1;

  explicit Dos(Machine& machine);
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  void set_file_service(std::function<void(Regs&)> service) { file_service_ = std::move(service); }

 private:
  void int21(Regs& r);
  void serve(Regs& r);

  Machine& machine_;
  CodeSegment code_;
  std::function<void(Regs&)> file_service_;
};

}  // namespace pc
