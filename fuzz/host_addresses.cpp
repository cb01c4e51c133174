#include "host_addresses.h"

#include <cstring>

extern "C" const char __executable_start;
extern "C" const char etext;

namespace fuzz {

// Every word read lies inside `guest`: AddressSanitizer's check of each one
// would only slow the search down.
__attribute__((no_sanitize("address"))) std::optional<size_t> find_host_address(
    std::span<const uint8_t> guest, size_t skip_begin, size_t skip_end) {
  const auto address = [](const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); };
  const uint8_t* bytes = guest.data();  // plain pointers: span's checked members do not inline here
  const size_t size = guest.size();
  const uint64_t guest_begin = address(bytes), guest_end = guest_begin + size;
  const uint64_t code_begin = address(&__executable_start), code_end = address(&etext);
  for (size_t at = 0; at + 8 <= size; at += 4) {
    if (at + 8 > skip_begin && at < skip_end) continue;
    uint64_t value;
    std::memcpy(&value, bytes + at, 8);
    if ((value >= guest_begin && value < guest_end) || (value >= code_begin && value < code_end)) {
      return at;
    }
  }
  return std::nullopt;
}

}  // namespace fuzz
