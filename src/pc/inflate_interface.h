#pragma once
// The resident inflate service's interface, as the service and its client
// both see it: the request on INT 42h and the memory request the service
// makes on INT 44h, with their records' exact byte layout.
#include <cstddef>
#include <cstdint>

#include "pc/far_ptr.h"
#include "pc/ports.h"
#include "pc/regs.h"

namespace pc::inflate_api {

constexpr uint8_t kInterrupt = vectors::kInflate;
constexpr uint8_t kMemoryInterrupt = vectors::kMemoryService;

// AX of a call on INT 42h.
constexpr uint16_t kPresenceQuery = 0xAFFE;
constexpr uint16_t kStreamRequest = 0xFF02;  // the request record at CX:BX

// An installed service answers the presence query with these.
constexpr uint16_t kPresentAx = 0x002A;
constexpr uint16_t kPresentBx = 0x000D;
constexpr uint16_t kPresentCx = 0x0025;

enum Mode : int32_t { kOpen = 1, kClose = 2, kDecompress = 3 };

#pragma pack(push, 1)
// The request record of INT 42h, in the PC's address space.
struct StreamRequest {
  FarPtr stream;      // the service's; 0 before the open
  FarPtr dest;        // output buffer
  int32_t destLen;    // in: room at dest; out: total produced since the open
  FarPtr source;      // next input bytes
  int32_t sourceLen;  // in: bytes at source; out: bytes taken by this call
  int32_t mode;       // a Mode
};
#pragma pack(pop)
static_assert(offsetof(StreamRequest, stream) == 0);
static_assert(offsetof(StreamRequest, dest) == 4);
static_assert(offsetof(StreamRequest, destLen) == 8);
static_assert(offsetof(StreamRequest, source) == 12);
static_assert(offsetof(StreamRequest, sourceLen) == 16);
static_assert(offsetof(StreamRequest, mode) == 20);
static_assert(sizeof(StreamRequest) == 24);

// The request record is at CX:BX (segment in CX).
inline FarPtr stream_request_at(const Regs& regs) { return {regs.bx, regs.cx}; }
inline void point_at_stream_request(Regs& regs, FarPtr request) {
  regs.bx = request.ofs;
  regs.cx = request.seg;
}

enum MemoryCommand : int16_t { kAllocate = 1, kFree = 2 };

#pragma pack(push, 1)
// The record of a memory request on INT 44h.
struct MemoryRequest {
  int16_t cmd;  // a MemoryCommand
  FarPtr ptr;   // allocate: the new block (nil: refused); free: the block to free
  int16_t size;
};
#pragma pack(pop)
static_assert(offsetof(MemoryRequest, cmd) == 0);
static_assert(offsetof(MemoryRequest, ptr) == 2);
static_assert(offsetof(MemoryRequest, size) == 6);
static_assert(sizeof(MemoryRequest) == 8);

// The memory request's record is at BX:CX (segment in BX).
inline FarPtr memory_request_at(const Regs& regs) { return {regs.cx, regs.bx}; }
inline void point_at_memory_request(Regs& regs, FarPtr request) {
  regs.bx = request.seg;
  regs.cx = request.ofs;
}

}  // namespace pc::inflate_api
