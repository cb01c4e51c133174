#include "kwem/uint32.h"

namespace kwem::uint32 {

// The module keeps no state.
void init() {}

}  // namespace kwem::uint32
