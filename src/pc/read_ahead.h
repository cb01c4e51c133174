#pragma once
// Reads a host file through one block of host memory: a read that the block
// does not hold fills it from the file position on, so that the many small
// reads of a program walking a file cost one system call a block.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pc {

class ReadAhead {
 public:
  static constexpr size_t kBlockBytes = 128 * 1024;

  // Copies the file's bytes from `position` on into `into`: all of them, or
  // fewer only where the file ends. -1 (errno set) when the host read fails.
  ssize_t read(int fd, off_t position, std::span<uint8_t> into);

 private:
  // Refills the block from `position` (less only at the end of the file);
  // false when the host read fails.
  bool fill(int fd, off_t position);

  std::vector<uint8_t> block_;  // taken on the first read
  off_t start_ = 0;             // the file offset of block_[0]
  size_t held_ = 0;             // bytes of the file in block_
};

}  // namespace pc
