/*
 * Talks to a resident service through a software interrupt: the presence check compares three
 * returned registers with the expected signature, and each stream call stores its mode in the
 * caller's request block before raising the interrupt.
 */
#include "kwem/zlib.h"

#include <cstddef>

namespace kwem::zlib {

namespace {

using namespace pc::inflate_api;

void request(FarPtr uncompress_info, int32_t mode) {
  // Open, decompress and close share one AX code; this field alone tells them apart.
  pc::mem().store<int32_t>(uncompress_info + offsetof(uncompress_info_struct, mode), mode);
  pc::Regs r;
  r.ax = kStreamRequest;
  point_at_stream_request(r, uncompress_info);
  r.dx = 0;
  pc::intr(kInterrupt, r);
}

}  // namespace

void init() {}

bool is_zlib_installed() {
  pc::Regs r;
  r.ax = kPresenceQuery;
  pc::intr(kInterrupt, r);
  return r.ax == kPresentAx && r.bx == kPresentBx && r.cx == kPresentCx;
}

void open_zlib_stream(FarPtr uncompress_info) { request(uncompress_info, kOpen); }
void decompress_zlib_stream(FarPtr uncompress_info) {
  [[maybe_unused]] const pc::profile::Scope stage(pc::profile::Stage::Inflate);
  request(uncompress_info, kDecompress);
}
void close_zlib_stream(FarPtr uncompress_info) { request(uncompress_info, kClose); }

}  // namespace kwem::zlib
