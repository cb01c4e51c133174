#pragma once
#include <cstdint>
#include <map>
#include <optional>

#include "pc/far_ptr.h"

namespace pc {

// A first-fit heap over a region of the address space, as a DOS language run
// time keeps one: blocks rounded up to 8 bytes, handed out as normalised
// pointers (offset 0..15), neighbours merged on release. The free list is
// kept outside the address space, so a guest that overwrites heap memory
// cannot corrupt it.
class Heap {
 public:
  static constexpr uint32_t kGranularity = 8;
  static constexpr uint32_t kMaxBlockBytes = 0xFFFF;

  Heap(uint32_t base_linear, uint32_t size_bytes);

  // A block of `size` bytes (1..65 535), or nullopt when no free range holds
  // it. A size of 0 takes nothing and gives the nil pointer.
  std::optional<FarPtr> allocate(uint16_t size);
  // Gives back `size` bytes at `block`. Throws GuestFault, and changes
  // nothing, when the range is not wholly allocated heap memory.
  void release(FarPtr block, uint16_t size);

  uint32_t free_bytes() const;
  uint32_t largest_free_block() const;
  uint32_t base() const { return base_; }
  uint32_t size() const { return size_; }

 private:
  static uint32_t rounded(uint16_t size) {
    return (uint32_t(size) + kGranularity - 1) & ~(kGranularity - 1);
  }

  uint32_t base_;
  uint32_t size_;
  std::map<uint32_t, uint32_t> free_;  // linear start -> length, no two adjacent
};

}  // namespace pc
