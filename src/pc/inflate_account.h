#pragma once
// The program's memory account for one inflate stream: the blocks a service
// built on zlib 1.2's inflate would take from the program's heap through
// INT 44h, in zlib's sizes and order. The stream is decoded in host memory
// that the program cannot reach; these blocks only stand for it, and
// nothing is ever read back from them.
//
// zlib's requests are a fixed record rather than a zlib stream run beside
// the inflater: they are few and never depend on the data (the state at the
// open, the 32 KiB window with the first output, both freed at the close),
// so every build asks for the same blocks, one without zlib too. The native
// tests check the record against the real zlib's allocations.
#include <cstdint>
#include <vector>

#include "pc/far_ptr.h"

namespace pc {

class Machine;

namespace zlib_record {
// zlib 1.2.13's blocks for an inflate stream on a 64-bit host.
constexpr uint16_t kStreamBytes = 112;    // its z_stream, the stream's own record
constexpr uint16_t kStateBytes = 7160;    // its inflate_state, from inflateInit
constexpr uint16_t kWindowBytes = 32768;  // the window, with the first output
// Room that a heap of the host's alignment (16 bytes) adds to each block.
constexpr uint16_t kAlignmentSlack = 15;
}  // namespace zlib_record

class InflateAccount {
 public:
  explicit InflateAccount(Machine& machine) : machine_(machine) {}
  InflateAccount(const InflateAccount&) = delete;
  InflateAccount& operator=(const InflateAccount&) = delete;

  // The stream's record, then zlib's state; false when the program refused
  // either, as zlib then has no stream.
  bool open();
  // The window, where zlib takes it; false when the program refused it.
  bool take_window();
  bool window_taken() const { return window_asked_; }
  // Gives every block back, the window and the state in the order
  // inflateEnd frees them, the record last.
  void close();

  // The record: the handle of the stream the program holds.
  FarPtr handle() const { return blocks_.empty() ? FarPtr{} : blocks_.front().guest; }
  // Whether the `len` bytes from `at` share a byte with one of the blocks.
  bool overlaps(FarPtr at, uint32_t len) const;

 private:
  struct Block {
    FarPtr guest;
    uint16_t size;
  };
  bool allocate(uint16_t bytes);
  FarPtr request(int16_t cmd, FarPtr ptr, uint16_t size);

  Machine& machine_;
  std::vector<Block> blocks_;  // in the order they were taken
  bool window_asked_ = false;
};

}  // namespace pc
