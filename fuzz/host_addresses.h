#pragma once
// Host addresses where the guest could read them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace fuzz {

// The offset of the first 8-byte word in `guest` (the whole address space)
// that points into the address space's host copy or at host code, leaving
// out the words that touch [skip_begin, skip_end): where the harness puts
// the fuzzer's own bytes. Built without coverage feedback, so that the
// fuzzer does not learn the bounds compared here and write them itself.
std::optional<size_t> find_host_address(std::span<const uint8_t> guest, size_t skip_begin,
                                        size_t skip_end);

}  // namespace fuzz
