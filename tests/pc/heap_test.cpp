/*
 * Checks the guest heap's allocator: where blocks land, how freed ranges merge, and what it
 * refuses. Sizes are rounded up to multiples of 8, and the caller passes the size again on
 * release, so a wrong block or size must throw and leave the heap as it was.
 */
#include "pc/heap.h"

#include <gtest/gtest.h>

#include "pc/errors.h"

namespace {

constexpr uint32_t kBase = 0x24000;

TEST(HeapTest, FirstFitWithNormalisedPointersAndEightByteGranularity) {
  pc::Heap heap(kBase, 32000);
  // The sizes take 16, 24 and 32 bytes, so the blocks start at 0, 16 and 40, and the next free
  // byte is at 72.
  pc::FarPtr a = *heap.allocate(10), b = *heap.allocate(20), c = *heap.allocate(30);
  EXPECT_EQ(a, (pc::FarPtr{0x0, 0x2400}));
  EXPECT_EQ(b, (pc::FarPtr{0x0, 0x2401}));
  EXPECT_EQ(c, (pc::FarPtr{0x8, 0x2402}));  // 16 + 24 bytes on
  heap.release(b, 20);
  // 25 rounds up to 32, more than the 24-byte hole; 17 rounds up to 24 and fills it.
  EXPECT_EQ(*heap.allocate(25), (pc::FarPtr{0x8, 0x2404})) << "too big for the hole";
  EXPECT_EQ(*heap.allocate(17), b) << "the first hole that fits";
  // A request for 0 bytes yields the nil pointer, unlike exhaustion, which yields an empty result.
  EXPECT_EQ(heap.allocate(0), pc::FarPtr{});
}

TEST(HeapTest, ReleasedNeighboursMergeBackIntoOneRange) {
  pc::Heap heap(kBase, 64000);
  pc::FarPtr blocks[4];
  for (auto& block : blocks) block = *heap.allocate(10000);
  heap.release(blocks[1], 10000);
  heap.release(blocks[3], 10000);
  EXPECT_EQ(heap.largest_free_block(), 64000u - 30000);  // block 3 merged with the tail
  heap.release(blocks[2], 10000);
  EXPECT_EQ(heap.largest_free_block(), 64000u - 10000);
  heap.release(blocks[0], 10000);
  EXPECT_EQ(heap.largest_free_block(), 64000u);
  EXPECT_TRUE(heap.allocate(64000));
}

TEST(HeapTest, ExhaustionGivesNothing) {
  pc::Heap heap(kBase, 32000);
  EXPECT_TRUE(heap.allocate(30000));
  // 2000 bytes are left, and 2001 would need 2008.
  EXPECT_FALSE(heap.allocate(2001));
  EXPECT_TRUE(heap.allocate(2000));
}

TEST(HeapTest, ReleaseOfMemoryThatIsNotAllocatedIsRefused) {
  pc::Heap heap(kBase, 32000);
  pc::FarPtr a = *heap.allocate(100);
  *heap.allocate(100);
  heap.release(a, 100);
  const std::pair<pc::FarPtr, uint16_t> bad[] = {
      {a, 100},                                    // twice
      {pc::FarPtr{0, 0x2000}, 16},                 // below the heap
      {pc::FarPtr{4, 0x2407}, 16},                 // not a block start
      {pc::FarPtr::normalized(kBase + 104), 200},  // runs into free space
  };
  for (auto [block, size] : bad) {
    EXPECT_THROW(heap.release(block, size), pc::GuestFault) << block.seg << ":" << block.ofs;
    // 100 bytes take 104, and only the second block is still allocated; a refused release must not
    // change that count.
    EXPECT_EQ(heap.free_bytes(), 32000u - 104);
  }
}

}  // namespace
