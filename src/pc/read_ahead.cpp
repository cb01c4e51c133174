/*
 * Serves reads from one cached run of file bytes, start_ up to start_ + held_, refilling it at the
 * first byte it lacks, so one read may span several blocks.
 */
#include "pc/read_ahead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pc {

ssize_t ReadAhead::read(int fd, off_t position, std::span<uint8_t> into) {
  size_t done = 0;
  while (done < into.size()) {
    const off_t at = position + off_t(done);
    if (at >= start_ && at < start_ + off_t(held_)) {
      const size_t from = size_t(at - start_);
      const size_t n = std::min(held_ - from, into.size() - done);
      std::memcpy(into.data() + done, block_.data() + from, n);
      done += n;
      continue;
    }
    // A failure yields -1 even if earlier bytes were already copied.
    if (!fill(fd, at)) return -1;
    if (held_ == 0) break;  // the end of the file
  }
  return ssize_t(done);
}

bool ReadAhead::fill(int fd, off_t position) {
  block_.resize(kBlockBytes);
  start_ = position;
  held_ = 0;
  // pread may return less than asked before the end of the file, so only 0 ends the loop early.
  while (held_ < block_.size()) {
    ssize_t n = ::pread(fd, block_.data() + held_, block_.size() - held_, position + off_t(held_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    held_ += size_t(n);
  }
  return true;
}

}  // namespace pc
