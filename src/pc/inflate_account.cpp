/*
 * Turns each allocation and release into an interrupt call through one fixed record in guest
 * memory, and stacks the granted blocks for close to unwind.
 */
#include "pc/inflate_account.h"

#include <algorithm>

#include "pc/inflate_interface.h"
#include "pc/layout.h"
#include "pc/machine.h"

namespace pc {

namespace {

using namespace inflate_api;

constexpr FarPtr kMemoryRecord{0, layout::kServiceSegment};

}  // namespace

bool InflateAccount::open() {
  // When the state is refused, the first block stays in blocks_ until close.
  return allocate(zlib_record::kStreamBytes) && allocate(zlib_record::kStateBytes);
}

bool InflateAccount::take_window() {
  // Set before asking, so a refused window is not requested again.
  window_asked_ = true;
  return allocate(zlib_record::kWindowBytes);
}

void InflateAccount::close() {
  while (!blocks_.empty()) {
    const FarPtr guest = blocks_.back().guest;
    // Popped first: if the interrupt throws, a later close cannot free this block twice.
    blocks_.pop_back();
    request(kFree, guest, 0);
  }
}

bool InflateAccount::overlaps(FarPtr at, uint32_t len) const {
  return std::ranges::any_of(blocks_,
                             [&](const Block& b) { return overlap(at, len, b.guest, b.size); });
}

bool InflateAccount::allocate(uint16_t bytes) {
  const uint16_t size = uint16_t(bytes + zlib_record::kAlignmentSlack);
  const FarPtr guest = request(kAllocate, {}, size);
  if (guest.is_nil()) return false;
  blocks_.push_back({guest, size});
  return true;
}

FarPtr InflateAccount::request(int16_t cmd, FarPtr ptr, uint16_t size) {
  Memory& memory = machine_.memory();
  // The window's 32768 + 15 = 32783 bytes go into the signed field as -32753, the same 16 bits.
  memory.store(kMemoryRecord, MemoryRequest{cmd, ptr, int16_t(size)});
  Regs regs;
  point_at_memory_request(regs, kMemoryRecord);
  machine_.intr(kMemoryInterrupt, regs);
  return memory.load<MemoryRequest>(kMemoryRecord).ptr;
}

}  // namespace pc
