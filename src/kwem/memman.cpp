/*
 * Hands out heap blocks and records each one, because releasing a block needs its size and callers
 * pass just the pointer. Direct calls and interrupt requests end in the same two wrappers and so
 * share one table. StartMemManager saves the vector that StopMemManager puts back, so it has to
 * run first.
 */
#include "kwem/memman.h"

#include <string>

#include "kwem/tools.h"

namespace kwem::memman {

namespace rt = pc::rt;

std::array<memInfo, maxMemTableIndex> memTable{};
int16_t memTableIndex = 0;

namespace {

FarPtr old_Int;

// Names malloc_wrapper's place in the code segment: an exhausted heap ends
// the run with a run-time error at that address.
void malloc_wrapper_code(pc::Regs&) {}

void write_line(const std::string& text) {
  rt::write(text);
  rt::line_end();
}

}  // namespace

void init() {
  memTable = {};
  memTableIndex = 0;
  old_Int = {};
}

void StartMemManager() {
  old_Int = rt::get_int_vec(MemManagerInterrupt);
  rt::set_int_vec(MemManagerInterrupt, rt::code_address(IntHandler));
}

void StopMemManager() { rt::set_int_vec(MemManagerInterrupt, old_Int); }

void IntHandler(pc::Regs& regs) {
  FarPtr record = pc::inflate_api::memory_request_at(regs);
  auto request = pc::mem().load<memInfo>(record);
  if (request.cmd == pc::inflate_api::kAllocate) {
    request.ptr = malloc_wrapper(request.size);
    // The request is a local copy; the requester sees the pointer only through this store.
    pc::mem().store(record, request);
  } else if (request.cmd == pc::inflate_api::kFree) {
    free_wrapper(request.ptr);
  }
}

FarPtr malloc_wrapper(int32_t size) {
  if (memTableIndex >= maxMemTableIndex) {
    write_line("malloc(" + std::to_string(size) + ") error: max index");
    return {};
  }
  uint16_t bytes = uint16_t(size);
  FarPtr block = rt::get_mem(bytes, rt::code_address(malloc_wrapper_code));
  // Sizes above 32,767 turn negative here and the cast in free_wrapper undoes it: 40,000 is kept
  // as -25,536.
  memTable[size_t(memTableIndex)] = {0, block, int16_t(bytes)};
  ++memTableIndex;
  return block;
}

void free_wrapper(FarPtr ptr) {
  for (int16_t m = 0; m < memTableIndex; ++m) {
    if (memTable[size_t(m)].ptr != ptr) continue;
    rt::free_mem(ptr, uint16_t(memTable[size_t(m)].size));
    // Lowered first, so that entry i + 1 stays inside the table. Freeing entry 0 of three moves 1
    // to 0 and 2 to 1, then clears 2.
    --memTableIndex;
    for (int16_t i = m; i < memTableIndex; ++i) memTable[size_t(i)] = memTable[size_t(i) + 1];
    memTable[size_t(memTableIndex)] = {};
    return;
  }
  write_line("error: Invalid pointer (" + std::string(tools::ptr2str(ptr).view()) + ")");
}

}  // namespace kwem::memman
