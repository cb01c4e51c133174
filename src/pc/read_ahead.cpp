/*
 * Tries three sources in turn for each part of a request: the mapped window, a newly mapped
 * window, then a block filled by pread. Window and block each pair a file offset with a byte
 * count, and a zero count marks them empty. No descriptor is kept and cached bytes are matched by
 * offset alone, so one object must serve one file.
 */
#include "pc/read_ahead.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "pc/guarded_copy.h"

namespace pc {

// The null window and zero counts left in `other` keep its destructor from unmapping the mapping
// that moved here.
ReadAhead::ReadAhead(ReadAhead&& other) noexcept
    : mappable_(other.mappable_),
      window_(std::exchange(other.window_, nullptr)),
      window_start_(other.window_start_),
      window_bytes_(std::exchange(other.window_bytes_, 0)),
      block_(std::move(other.block_)),
      start_(other.start_),
      held_(std::exchange(other.held_, 0)) {}

ReadAhead& ReadAhead::operator=(ReadAhead&& other) noexcept {
  if (this != &other) {
    unmap();
    mappable_ = other.mappable_;
    window_ = std::exchange(other.window_, nullptr);
    window_start_ = other.window_start_;
    window_bytes_ = std::exchange(other.window_bytes_, 0);
    block_ = std::move(other.block_);
    start_ = other.start_;
    held_ = std::exchange(other.held_, 0);
  }
  return *this;
}

ReadAhead::~ReadAhead() { unmap(); }

ssize_t ReadAhead::read(int fd, off_t position, std::span<uint8_t> into) {
  size_t done = 0;
  while (done < into.size()) {
    const off_t at = position + off_t(done);
    const std::span<uint8_t> rest = into.subspan(done);
    if (size_t n = from_window(at, rest)) {
      done += n;
      continue;
    }
    // At or past the end of the file no window is mapped either, so such a read falls through to
    // the block and to fill, whose empty result ends the loop.
    if (mappable_ && map_window(fd, at)) continue;
    if (size_t n = from_block(at, rest)) {
      done += n;
      continue;
    }
    // The result is -1 even when earlier rounds have already copied bytes.
    if (!fill(fd, at)) return -1;
    if (held_ == 0) break;  // the end of the file
  }
  return ssize_t(done);
}

size_t ReadAhead::from_window(off_t at, std::span<uint8_t> into) {
  if (!window_ || at < window_start_ || at >= window_start_ + off_t(window_bytes_)) return 0;
  const size_t from = size_t(at - window_start_);
  const size_t n = std::min(window_bytes_ - from, into.size());
  if (copy_from_mapping(into.data(), window_ + from, n)) return n;
  // The file was cut short: what it holds now comes by pread.
  unmap();
  mappable_ = false;
  return 0;
}

size_t ReadAhead::from_block(off_t at, std::span<uint8_t> into) {
  if (at < start_ || at >= start_ + off_t(held_)) return 0;
  const size_t from = size_t(at - start_);
  const size_t n = std::min(held_ - from, into.size());
  std::memcpy(into.data(), block_.data() + from, n);
  return n;
}

bool ReadAhead::map_window(int fd, off_t at) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || at >= st.st_size) return false;
  unmap();
  const auto page = off_t(::sysconf(_SC_PAGESIZE));
  // mmap takes only page-aligned offsets: with 4096-byte pages, `at` = 5000 gives `start` = 4096,
  // and copying begins 904 bytes into the window.
  const off_t start = at / page * page;
  // Cut at the file's present end, so that an offset beyond it misses the window and the size is
  // looked up again.
  const auto bytes = size_t(std::min<off_t>(off_t(kWindowBytes), st.st_size - start));
  // Populated at once: one system call instead of a fault a page.
  void* mapped = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, start);
  if (mapped == MAP_FAILED) {
    mappable_ = false;
    return false;
  }
  window_ = static_cast<const uint8_t*>(mapped);
  window_start_ = start;
  window_bytes_ = bytes;
  held_ = 0;  // the block may be older than the window
  return true;
}

void ReadAhead::unmap() {
  if (window_) ::munmap(const_cast<uint8_t*>(window_), window_bytes_);
  window_ = nullptr;
  window_bytes_ = 0;
}

bool ReadAhead::fill(int fd, off_t position) {
  block_.resize(kBlockBytes);
  start_ = position;
  held_ = 0;
  // pread may deliver less than asked, so only 0 counts as the end of the file.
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
