#include "pc/reused_buffer.h"

#include <algorithm>
#include <vector>

namespace pc {

namespace {

// At most this many buffers wait; more PCs alive at once than that are rare.
constexpr size_t kMaxSpares = 4;

struct Spare {
  size_t size;
  std::unique_ptr<uint8_t[]> bytes;
};

// Set once this thread's list is gone: a buffer that outlives it (a PC in a
// static) is simply freed.
thread_local bool spares_gone = false;

// Every spare is all zero.
struct Spares {
  std::vector<Spare> list;
  ~Spares() { spares_gone = true; }
};
thread_local Spares spares;

std::unique_ptr<uint8_t[]> take_zeroed(size_t size) {
  if (!spares_gone) {
    std::vector<Spare>& list = spares.list;
    auto it = std::ranges::find_if(list, [&](const Spare& s) { return s.size == size; });
    if (it != list.end()) {
      std::unique_ptr<uint8_t[]> bytes = std::move(it->bytes);
      list.erase(it);
      return bytes;
    }
  }
  return std::unique_ptr<uint8_t[]>(new uint8_t[size]());
}

}  // namespace

ReusedBuffer::ReusedBuffer(size_t size) : size_(size), bytes_(take_zeroed(size)) {}

// The owner has cleared what it wrote (see the class comment).
ReusedBuffer::~ReusedBuffer() {
  if (spares_gone || spares.list.size() >= kMaxSpares) return;
  spares.list.push_back({size_, std::move(bytes_)});
}

}  // namespace pc
