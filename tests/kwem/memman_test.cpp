/*
 * Checks the memory manager behind INT 44h inside an emulated program. Blocks are asked for and
 * freed through the interrupt or through the direct wrappers; both work on the same table, whose
 * order and count are compared. The helper `run` starts the manager before a test's body, and
 * error lines are read from its result afterwards.
 */
#include "kwem/memman.h"

#include <gtest/gtest.h>

#include "png_fixtures.h"

namespace {

using kwem::memman::memInfo;
namespace mm = kwem::memman;

// An INT 44h request as the inflate service makes it.
pc::FarPtr request(int16_t cmd, pc::FarPtr ptr, int16_t size) {
  // The record lies in emulated memory and its address travels in BX:CX. The handler answers in
  // the record's ptr field, so the record is loaded again after the interrupt.
  pc::FarPtr record = pc::rt::data(sizeof(memInfo));
  pc::mem().store(record, memInfo{cmd, ptr, size});
  pc::Regs r;
  r.bx = record.seg;
  r.cx = record.ofs;
  pc::intr(mm::MemManagerInterrupt, r);
  return pc::mem().load<memInfo>(record).ptr;
}

png_fixtures::ViewerRun run(const std::function<void()>& program) {
  return png_fixtures::run_with_file({}, program);
}

TEST(MemMan, AFullTableRefusesWithTheRequestedSize) {
  auto result = run([] {
    for (int i = 0; i < 32; ++i) EXPECT_FALSE(request(1, {}, 100).is_nil());
    EXPECT_EQ(mm::memTableIndex, 32);
    uint32_t free_before = pc::rt::get_mem(1, {}).linear();  // where the next block would go
    // As int16_t, 40000 is 40000 - 65536 = -25536, the size the first error line shows; the
    // wrapper reports 40000.
    EXPECT_TRUE(request(1, {}, int16_t(40000)).is_nil());
    EXPECT_TRUE(mm::malloc_wrapper(40000).is_nil());
    EXPECT_EQ(mm::memTableIndex, 32);
    // The second probe lies 8 bytes after the first, the space of one small block, so the refused
    // requests took nothing from the heap.
    EXPECT_EQ(pc::rt::get_mem(1, {}).linear(), free_before + 8);
  });
  EXPECT_EQ(result.lines, (std::vector<std::string>{"malloc(-25536) error: max index",
                                                    "malloc(40000) error: max index"}));
}

TEST(MemMan, FreeingTheMiddleBlockKeepsTheTableDenseAndInOrder) {
  auto result = run([] {
    pc::FarPtr a = mm::malloc_wrapper(10), b = mm::malloc_wrapper(20), c = mm::malloc_wrapper(30);
    // Freeing b moves c from slot 2 to slot 1, so no gap is left in the table.
    request(2, b, 0);
    EXPECT_EQ(mm::memTableIndex, 2);
    EXPECT_EQ(mm::memTable[0].ptr, a);
    EXPECT_EQ(mm::memTable[1].ptr, c);
    EXPECT_EQ(mm::memTable[1].size, 30);
    mm::free_wrapper(c);
    EXPECT_EQ(mm::memTableIndex, 1);
    request(0, a, 0);  // other commands change nothing
    request(3, a, 0);
    EXPECT_EQ(mm::memTableIndex, 1);
    EXPECT_EQ(mm::malloc_wrapper(20), b);  // b's place was given back
  });
  EXPECT_TRUE(result.lines.empty());
}

TEST(MemMan, ADoubleFreeWritesTheInvalidPointerLine) {
  auto result = run([] {
    pc::FarPtr a = mm::malloc_wrapper(64);
    mm::free_wrapper(a);
    request(2, a, 0);
  });
  ASSERT_EQ(result.exit_code, 0) << result.message;
  ASSERT_EQ(result.lines.size(), 1u);
  EXPECT_EQ(result.lines[0].substr(0, 25), "error: Invalid pointer (2");
  // The pointer's value may vary, so only the start of the line and its length of 34 are fixed.
  EXPECT_EQ(result.lines[0].size(), 25u + 9u);
}

TEST(MemMan, AnExhaustedHeapEndsTheRunWithError203) {
  auto result = run([] {
    // 31 requests stay below the table's 32 entries, while their 1,860,000 bytes exceed real
    // mode's one megabyte, so the heap gives out first.
    for (int i = 0; i < 31; ++i) request(1, {}, int16_t(60000));
  });
  EXPECT_EQ(result.exit_code, 203);
  ASSERT_FALSE(result.lines.empty());
  EXPECT_EQ(result.lines.back().substr(0, 17), "Runtime error 203");
}

TEST(MemMan, StopPutsTheOldVectorBack) {
  run([] {
    mm::StopMemManager();  // the run started it
    pc::FarPtr system = pc::rt::get_int_vec(0x44);
    EXPECT_NE(system, pc::rt::code_address(mm::IntHandler));
    mm::StartMemManager();
    EXPECT_EQ(pc::rt::get_int_vec(0x44), pc::rt::code_address(mm::IntHandler));
    mm::StopMemManager();
    EXPECT_EQ(pc::rt::get_int_vec(0x44), system);
  });
}

}  // namespace
