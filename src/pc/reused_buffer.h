#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pc {

// A large all-zero buffer (the address space, video memory). When its owner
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

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
};

}  // namespace pc
