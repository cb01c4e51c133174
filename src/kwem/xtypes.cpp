#include "kwem/xtypes.h"

#include <cstring>

namespace kwem::xtypes {

void secure_wipe(void* data, size_t size) { explicit_bzero(data, size); }

}  // namespace kwem::xtypes
