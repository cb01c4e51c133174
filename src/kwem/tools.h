#pragma once
// Hexadecimal formatting of words and far pointers for messages.
#include <cstdint>

#include "kwem/xtypes.h"
#include "pc/far_ptr.h"

namespace kwem::tools {

using xtypes::String;

void init();
// Four upper-case hexadecimal digits, most significant first.
String hex(uint16_t value);
// SSSS:OOOO, nine characters.
String ptr2str(pc::FarPtr ptr);

}  // namespace kwem::tools
