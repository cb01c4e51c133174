/*
 * Forwards both wipes to the pc layer, which does the overwriting.
 */
#include "kwem/xtypes.h"

#include "pc/program.h"

namespace kwem::xtypes {

void secure_wipe(void* data, size_t size) { pc::secure_wipe(data, size); }

void wipe_stack() { pc::wipe_stack(); }

}  // namespace kwem::xtypes
