#pragma once
// Client of the resident inflate service on INT 42h.
#include <cstdint>

#include "pc/program.h"

namespace kwem::zlib {

using pc::FarPtr;

// The request block of INT 42h, in the PC's address space.
#pragma pack(push, 1)
struct uncompress_info_struct {
  FarPtr stream;      // the service's; 0 before the open
  FarPtr dest;        // output buffer
  int32_t destLen;    // in: room at dest; out: total produced since the open
  FarPtr source;      // next input bytes
  int32_t sourceLen;  // in: bytes at source; out: bytes taken by this call
  int32_t mode;       // 1 open, 2 close, 3 decompress
};
#pragma pack(pop)
static_assert(sizeof(uncompress_info_struct) == 24);

void init();
// True when the service answers its presence check.
bool is_zlib_installed();
void open_zlib_stream(FarPtr uncompress_info);
void decompress_zlib_stream(FarPtr uncompress_info);
void close_zlib_stream(FarPtr uncompress_info);

}  // namespace kwem::zlib
