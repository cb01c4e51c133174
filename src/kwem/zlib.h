#pragma once
// Client of the resident inflate service on INT 42h.
#include <cstdint>

#include "pc/program.h"

namespace kwem::zlib {

using pc::FarPtr;

// The request block of INT 42h, in the PC's address space.
using uncompress_info_struct = pc::inflate_api::StreamRequest;

void init();
// True when the service answers its presence check.
bool is_zlib_installed();
void open_zlib_stream(FarPtr uncompress_info);
void decompress_zlib_stream(FarPtr uncompress_info);
void close_zlib_stream(FarPtr uncompress_info);

}  // namespace kwem::zlib
