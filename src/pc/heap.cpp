/*
 * Manages a linear address range through a map of its free ranges, ordered by start. Allocation
 * cuts from the low end of the first range that is long enough; release checks the block against
 * the map before putting it back. Allocated sizes are not recorded, so the caller must pass the
 * same size again.
 */
#include "pc/heap.h"

#include <cstdio>

#include "pc/errors.h"

namespace pc {

Heap::Heap(uint32_t base_linear, uint32_t size_bytes)
    : base_(base_linear), size_(size_bytes & ~(kGranularity - 1)) {
  if (size_ > 0) free_[base_] = size_;
}

std::optional<FarPtr> Heap::allocate(uint16_t size) {
  if (size == 0) return FarPtr{};
  uint32_t need = rounded(size);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    // A copy, since the erase below destroys the map entry.
    auto [start, length] = *it;
    if (length < need) continue;
    free_.erase(it);
    if (length > need) free_[start + need] = length - need;
    return FarPtr::normalized(start);
  }
  return std::nullopt;
}

void Heap::release(FarPtr block, uint16_t size) {
  if (size == 0) return;
  uint32_t start = block.linear();
  uint32_t length = rounded(size);
  auto refuse = [&](const char* why) {
    char what[128];
    std::snprintf(what, sizeof what, "release of %u heap bytes at %04X:%04X: %s", unsigned(size),
                  block.seg, block.ofs, why);
    throw GuestFault(what);
  };
  // Every check precedes the first change to the map, so a refusal leaves it intact.
  if (start < base_ || start + length > base_ + size_) refuse("not inside the heap");
  if ((start - base_) % kGranularity != 0) refuse("not the start of a block");
  auto next = free_.lower_bound(start);
  if (next != free_.end() && next->first < start + length) refuse("already free");
  // Free ranges never overlap, so only the nearest one on each side can collide with the block.
  auto prev = next == free_.begin() ? free_.end() : std::prev(next);
  if (prev != free_.end() && prev->first + prev->second > start) refuse("already free");

  if (next != free_.end() && next->first == start + length) {
    length += next->second;
    free_.erase(next);
  }
  // Erasing next leaves prev valid. Freeing 8 bytes at 108h between free 100h and 110h leaves one
  // range from 100h.
  if (prev != free_.end() && prev->first + prev->second == start) {
    prev->second += length;
  } else {
    free_[start] = length;
  }
}

uint32_t Heap::free_bytes() const {
  uint32_t total = 0;
  for (const auto& [start, length] : free_) total += length;
  return total;
}

uint32_t Heap::largest_free_block() const {
  uint32_t largest = 0;
  for (const auto& [start, length] : free_) largest = std::max(largest, length);
  return largest;
}

}  // namespace pc
