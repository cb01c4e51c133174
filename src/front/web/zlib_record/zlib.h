#pragma once
// The web build has no zlib. The inflate service keeps a zlib stream only to
// learn which memory zlib 1.2 would take and give back; this header and
// zlib_record.cpp answer those calls with zlib 1.2.13's own requests on a
// 64-bit host (as the native build's zlib makes them), so both builds ask the
// program for the same blocks. Nothing is decoded here.
#include <cstddef>

using Bytef = unsigned char;
using uInt = unsigned int;
using uLong = unsigned long;
using voidpf = void*;
using alloc_func = voidpf (*)(voidpf opaque, uInt items, uInt size);
using free_func = void (*)(voidpf opaque, voidpf address);

inline constexpr int Z_OK = 0;
inline constexpr int Z_STREAM_ERROR = -2;
inline constexpr int Z_MEM_ERROR = -4;
inline constexpr int MAX_WBITS = 15;
#define Z_NULL nullptr

// zlib's z_stream is 112 bytes on a 64-bit host; the service asks the
// program for a block of that size.
struct z_stream {
  alloc_func zalloc;
  free_func zfree;
  voidpf opaque;
  voidpf state;     // zlib's inflate state, as the allocator returned it
  voidpf window;    // the sliding window, taken with the first dictionary
  unsigned char padding[112 - 5 * sizeof(void*)];
};
static_assert(sizeof(z_stream) == 112);

int inflateInit(z_stream* strm);
int inflateReset2(z_stream* strm, int window_bits);
int inflateSetDictionary(z_stream* strm, const Bytef* dictionary, uInt length);
int inflateEnd(z_stream* strm);
