#pragma once
// Copies out of a host file's memory mapping that survive the file being cut
// short meanwhile. A page of a mapping that lies wholly beyond the file's new
// end raises SIGBUS when touched; the handler that copy_from_mapping installs
// (once for the process, before the first copy) turns such a fault inside a
// copy into a false result and leaves every other SIGBUS to the handler that
// was there before it.
#include <cstddef>
#include <cstdint>

namespace pc {

// Copies n bytes from `from`, in a file mapping, to `to`. False when a page
// of `from` no longer exists, with `to` partly written, or when the handler
// could not be installed, with nothing copied: the caller reads the file
// instead.
bool copy_from_mapping(uint8_t* to, const uint8_t* from, size_t n);

}  // namespace pc
