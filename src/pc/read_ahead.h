#pragma once
// Reads a host file for the program's small DOS reads without a system call
// each: through a window of the file mapped into memory, so that the bytes
// are copied once, from the page cache into PC memory; where the file cannot
// be mapped, through one block of host memory filled by pread.
//
// A read gives the bytes the file holds then, short only at its end. A file
// that grows is read on past the old end; one cut short while mapped is read
// by pread from then on (the fault on the vanished pages is caught, see
// guarded_copy.h). Bytes cut off within the last page of a window still read
// as zeros until the next window: the file ends mid-page only there.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pc {

class ReadAhead {
 public:
  static constexpr size_t kBlockBytes = 128 * 1024;
  // Mapped at a time, so that the process's memory stays flat with file size.
  static constexpr size_t kWindowBytes = 1024 * 1024;

  ReadAhead() = default;
  ReadAhead(ReadAhead&& other) noexcept;
  ReadAhead& operator=(ReadAhead&& other) noexcept;
  ~ReadAhead();

  // Copies the file's bytes from `position` on into `into`: all of them, or
  // fewer only where the file ends. -1 (errno set) when the host read fails.
  ssize_t read(int fd, off_t position, std::span<uint8_t> into);

 private:
  // Bytes of the file from `at` on that the window or the block holds, copied
  // into `into`; 0 when neither holds `at`.
  size_t from_window(off_t at, std::span<uint8_t> into);
  size_t from_block(off_t at, std::span<uint8_t> into);
  // Maps the window that holds `at`; false where the file ends before `at`
  // or cannot be mapped (then never again).
  bool map_window(int fd, off_t at);
  void unmap();
  // Refills the block from `position` (less only at the end of the file);
  // false when the host read fails.
  bool fill(int fd, off_t position);

  bool mappable_ = true;
  const uint8_t* window_ = nullptr;  // the mapping
  off_t window_start_ = 0;           // the file offset of window_[0]
  size_t window_bytes_ = 0;          // mapped bytes that the file held

  std::vector<uint8_t> block_;  // taken on the first read by pread
  off_t start_ = 0;             // the file offset of block_[0]
  size_t held_ = 0;             // bytes of the file in block_
};

}  // namespace pc
