#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

// A large all-zero buffer (the address space, video memory). It comes from
// the system as untouched pages, which the system zeroes on first use, so a
// page the PC never touches costs neither zeroing nor memory. When its owner
// goes, the buffer, cleared again by that owner, waits for the next owner of
// the same size in this thread instead of going back to the system: a test
// or a fuzzing run that boots many PCs one after another then touches warm
// pages rather than taking a page fault for each one of them anew.
class ReusedBuffer {
 public:
  explicit ReusedBuffer(size_t size);
  ~ReusedBuffer();
  ReusedBuffer(const ReusedBuffer&) = delete;
  ReusedBuffer& operator=(const ReusedBuffer&) = delete;

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  uint8_t* bytes_;
};

}  // namespace pc
