#include "kwem/zlib.h"

#include <cstddef>

#include "pc/stage_timer.h"

namespace kwem::zlib {

namespace {

constexpr uint8_t kZlibInterrupt = 0x42;
constexpr uint16_t kPresenceQuery = 0xAFFE;
constexpr uint16_t kStreamRequest = 0xFF02;

enum Mode : int32_t { kOpen = 1, kClose = 2, kDecompress = 3 };

void request(FarPtr uncompress_info, int32_t mode) {
  pc::mem().store<int32_t>(uncompress_info + offsetof(uncompress_info_struct, mode), mode);
  pc::Regs r;
  r.ax = kStreamRequest;
  r.bx = uncompress_info.ofs;
  r.cx = uncompress_info.seg;
  r.dx = 0;
  pc::intr(kZlibInterrupt, r);
}

}  // namespace

void init() {}

bool is_zlib_installed() {
  pc::Regs r;
  r.ax = kPresenceQuery;
  pc::intr(kZlibInterrupt, r);
  return r.ax == 0x002A && r.bx == 0x000D && r.cx == 0x0025;
}

void open_zlib_stream(FarPtr uncompress_info) { request(uncompress_info, kOpen); }
void decompress_zlib_stream(FarPtr uncompress_info) {
  [[maybe_unused]] const pc::profile::Scope stage(pc::profile::Stage::Inflate);
  request(uncompress_info, kDecompress);
}
void close_zlib_stream(FarPtr uncompress_info) { request(uncompress_info, kClose); }

}  // namespace kwem::zlib
