/*
 * Hands out bounds-checked spans of guest memory and records which 4 KiB pages they cover. Loads,
 * stores and fills all pass through span_linear(), so the destructor can wipe just the marked
 * pages.
 */
#include "pc/memory.h"

#include <algorithm>
#include <cstdio>

#include "pc/errors.h"
#include "pc/wiping.h"

namespace pc {

Memory::Memory() : bytes_(kSize) { list_secret_area(bytes_.data(), kSize); }

// Wiped, and so left zero for the next PC that reuses the buffer.
Memory::~Memory() {
  unlist_secret_area(bytes_.data());
  for (uint32_t page = 0; page < kPages; ++page) {
    if (touched_[page / 64] >> (page % 64) & 1)
      secure_wipe(bytes_.data() + page * kPageBytes, kPageBytes);
  }
}

std::span<uint8_t> Memory::span_linear(uint32_t linear, uint32_t len) {
  // Subtracting avoids a 32-bit overflow of linear + len. At FFFF0h only 10h bytes remain, so a
  // length of 20h faults.
  if (linear > kSize || len > kSize - linear) {
    char what[96];
    std::snprintf(what, sizeof what,
                  "guest access of %u bytes at linear %05Xh leaves the 1 MiB address space", len,
                  linear);
    throw GuestFault(what);
  }
  note_touched(linear, len);
  return {bytes_.data() + linear, len};
}

void Memory::note_touched(uint32_t linear, uint32_t len) {
  // An empty span at address 0 would make the subtraction below wrap and the loop run far past the
  // bitmap.
  if (len == 0) return;
  const uint32_t last = (linear + len - 1) / kPageBytes;
  for (uint32_t page = linear / kPageBytes; page <= last; ++page)
    touched_[page / 64] |= uint64_t(1) << (page % 64);
}

void Memory::fill(FarPtr p, uint32_t len, uint8_t value) {
  auto bytes = span(p, len);
  std::memset(bytes.data(), value, bytes.size());
}

void Memory::fill_words(FarPtr p, uint32_t count, uint16_t value) {
  auto bytes = span(p, 2 * count);
  if (bytes.empty()) return;
  // The first word seeds the copies: five words take copies of 2, 4 and 2 bytes.
  store(p, value);
  // Doubles the filled part with each copy.
  for (size_t done = 2; done < bytes.size(); done *= 2) {
    std::memcpy(bytes.data() + done, bytes.data(), std::min(done, bytes.size() - done));
  }
}

}  // namespace pc
