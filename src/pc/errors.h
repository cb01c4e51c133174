#pragma once
#include <stdexcept>
#include <string>

#include "pc/exit_status.h"

namespace pc {

// A guest access outside the address space, or a jump to code that is not
// there. The access is refused; the run ends and reports it.
class GuestFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ends the run from anywhere: the program's halt (exit code, no message) or a
// front that stops it (window closed, key script used up), with a message for
// the user.
struct Stop {
  int exit_code = 0;
  std::string message;
};

}  // namespace pc
