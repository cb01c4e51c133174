#include "pc/reused_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace pc {

namespace {

// At most this many buffers wait; more PCs alive at once than that are rare.
constexpr size_t kMaxSpares = 4;

struct Spare {
  size_t size;
  uint8_t* bytes;
};

void give_back(uint8_t* bytes, size_t size) noexcept { ::munmap(bytes, size); }

// Set once this thread's list is gone: a buffer that outlives it (a PC in a
// static) is simply given back.
thread_local bool spares_gone = false;

// Every spare is all zero.
struct Spares {
  std::vector<Spare> list;
  ~Spares() {
    spares_gone = true;
    for (const Spare& spare : list) give_back(spare.bytes, spare.size);
  }
};
thread_local Spares spares;

// Buffers of at least this size sit on huge-page boundaries and ask for huge
// pages: video memory then takes two page faults instead of a thousand.
constexpr size_t kHugePageBytes = size_t(2) << 20;

void* map_zeroed(size_t size) {
  void* bytes = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bytes == MAP_FAILED) throw std::bad_alloc();
  return bytes;
}

// Maps a huge page more than needed and gives back what lies outside the
// aligned part. Huge pages are only a hint: the buffer works without them.
void* map_zeroed_aligned(size_t size) {
  const uintptr_t mapped = reinterpret_cast<uintptr_t>(map_zeroed(size + kHugePageBytes));
  const uintptr_t start = (mapped + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (start > mapped) ::munmap(reinterpret_cast<void*>(mapped), start - mapped);
  ::munmap(reinterpret_cast<void*>(start + size), mapped + kHugePageBytes - start);
  void* bytes = reinterpret_cast<void*>(start);
  ::madvise(bytes, size, MADV_HUGEPAGE);
  return bytes;
}

// Anonymous private pages read as zero until they are first written.
uint8_t* take_zeroed(size_t size) {
  if (!spares_gone) {
    std::vector<Spare>& list = spares.list;
    auto it = std::ranges::find_if(list, [&](const Spare& s) { return s.size == size; });
    if (it != list.end()) {
      uint8_t* bytes = it->bytes;
      list.erase(it);
      return bytes;
    }
  }
  return static_cast<uint8_t*>(size >= kHugePageBytes ? map_zeroed_aligned(size)
                                                      : map_zeroed(size));
}

}  // namespace

ReusedBuffer::ReusedBuffer(size_t size) : size_(size), bytes_(take_zeroed(size)) {}

// The owner has cleared what it wrote (see the class comment).
ReusedBuffer::~ReusedBuffer() {
  if (spares_gone || spares.list.size() >= kMaxSpares) {
    give_back(bytes_, size_);
    return;
  }
  try {
    spares.list.push_back({size_, bytes_});
  } catch (const std::bad_alloc&) {
    give_back(bytes_, size_);
  }
}

}  // namespace pc
