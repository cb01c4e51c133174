#pragma once
// The memory service for the inflate service (INT 44h), and the allocator the
// viewers share with it: every block handed out is recorded in a 32-entry table.
#include <array>
#include <cstdint>

#include "pc/program.h"

namespace kwem::memman {

using pc::FarPtr;

// A request on INT 44h, at BX:CX (segment, offset).
using memInfo = pc::inflate_api::MemoryRequest;

constexpr int16_t maxMemTableIndex = 32;
constexpr uint8_t MemManagerInterrupt = pc::inflate_api::kMemoryInterrupt;

// Entries 0 .. memTableIndex - 1: the live blocks in allocation order.
extern std::array<memInfo, maxMemTableIndex> memTable;
extern int16_t memTableIndex;

void init();
void StartMemManager();
void StopMemManager();
void IntHandler(pc::Regs& regs);
// A block of size mod 65 536 bytes; nil when the table is full.
FarPtr malloc_wrapper(int32_t size);
void free_wrapper(FarPtr ptr);

}  // namespace kwem::memman
