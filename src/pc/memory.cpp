#include "pc/memory.h"

#include <cstdio>

#include "pc/errors.h"
#include "pc/wiping.h"

namespace pc {

Memory::Memory() : bytes_(new uint8_t[kSize]()) { list_secret_area(bytes_.get(), kSize); }

Memory::~Memory() {
  unlist_secret_area(bytes_.get());
  secure_wipe(bytes_.get(), kSize);
}

std::span<uint8_t> Memory::span_linear(uint32_t linear, uint32_t len) {
  if (linear > kSize || len > kSize - linear) {
    char what[96];
    std::snprintf(what, sizeof what,
                  "guest access of %u bytes at linear %05Xh leaves the 1 MiB address space", len,
                  linear);
    throw GuestFault(what);
  }
  return {bytes_.get() + linear, len};
}

void Memory::fill(FarPtr p, uint32_t len, uint8_t value) {
  auto bytes = span(p, len);
  std::memset(bytes.data(), value, bytes.size());
}

}  // namespace pc
