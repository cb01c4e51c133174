#include "zlib.h"

namespace {

// What zlib 1.2.13 allocates on a 64-bit host: its inflate state at
// inflateInit, a 32 KiB window when a dictionary or output first needs one.
constexpr uInt kInflateStateBytes = 7160;
constexpr uInt kWindowBytes = 1u << MAX_WBITS;

void free_window(z_stream* strm) {
  if (strm->window) strm->zfree(strm->opaque, strm->window);
  strm->window = Z_NULL;
}

}  // namespace

int inflateInit(z_stream* strm) {
  strm->window = Z_NULL;
  strm->state = strm->zalloc(strm->opaque, 1, kInflateStateBytes);
  return strm->state ? Z_OK : Z_MEM_ERROR;
}

// Raw or wrapped, the window size stays 2^15: zlib keeps its window.
int inflateReset2(z_stream* strm, int window_bits) {
  if (!strm->state) return Z_STREAM_ERROR;
  return window_bits == -MAX_WBITS || window_bits == MAX_WBITS ? Z_OK : Z_STREAM_ERROR;
}

int inflateSetDictionary(z_stream* strm, const Bytef*, uInt) {
  if (!strm->state) return Z_STREAM_ERROR;
  if (!strm->window) strm->window = strm->zalloc(strm->opaque, kWindowBytes, 1);
  return strm->window ? Z_OK : Z_MEM_ERROR;
}

int inflateEnd(z_stream* strm) {
  if (!strm->state) return Z_STREAM_ERROR;
  free_window(strm);
  strm->zfree(strm->opaque, strm->state);
  strm->state = Z_NULL;
  return Z_OK;
}
