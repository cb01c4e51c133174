#pragma once
#include <map>
#include <string>

namespace pc {

// Settings the PC is booted with, NAME to value, for the program to read (as
// a configured machine would hand them over): held in host memory, outside
// the guest's address space.
using BootSettings = std::map<std::string, std::string, std::less<>>;

}  // namespace pc
