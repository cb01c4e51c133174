#pragma once
// Secrets in host memory: a wipe the optimiser keeps, an allocator whose
// blocks are wiped when they are freed, and the process-wide list of what a
// fatal signal wipes before the process dies (the program's secret globals,
// the guest's memory, the host's key queues).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pc {

// Overwrites with zeros, also right before the buffer dies.
void secure_wipe(void* data, size_t size) noexcept;
// Overwrites the stack below the caller, where the routines it called left
// their locals and spilled registers.
void wipe_stack() noexcept;

// A host area that may hold secrets while it is listed: the fatal-signal
// path wipes it. Listing takes no lock; the list grows as areas come (never
// from a signal handler), and without memory to grow the process ends rather
// than keep an area unlisted.
void list_secret_area(const void* data, size_t size) noexcept;
void unlist_secret_area(const void* data) noexcept;

// A routine that wipes secrets it alone can find. It runs from a signal
// handler, so it may only overwrite memory: no allocation, no I/O, no lock.
using SecretWiper = void (*)();
void list_secret_wiper(SecretWiper wiper) noexcept;
void unlist_secret_wiper(SecretWiper wiper) noexcept;

// Wipes every listed area and runs every listed wiper. Async-signal-safe.
void wipe_listed_secrets() noexcept;

// RAII listing of an area that lives longer than one function.
class ListedSecretArea {
 public:
  ListedSecretArea(const void* data, size_t size) : data_(data) { list_secret_area(data, size); }
  ~ListedSecretArea() { unlist_secret_area(data_); }
  ListedSecretArea(const ListedSecretArea&) = delete;
  ListedSecretArea& operator=(const ListedSecretArea&) = delete;

 private:
  const void* data_;
};

// Blocks are listed while they live and wiped before they are freed, so
// neither a reallocation nor a freed buffer keeps what they held.
template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(size_t n) {
    T* block = std::allocator<T>().allocate(n);
    list_secret_area(block, n * sizeof(T));
    return block;
  }
  void deallocate(T* block, size_t n) noexcept {
    unlist_secret_area(block);
    secure_wipe(block, n * sizeof(T));
    std::allocator<T>().deallocate(block, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// Key bytes on their way from a person to the program.
using WipingBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;
// Text that may hold what a person typed. A string keeps short text in
// itself, not in a block: clear it with wipe_text, not only by destruction.
using WipingText = std::vector<char, WipingAllocator<char>>;

// Drops the first `count` elements of `bytes` and zeroes the places the rest
// moved out of, so what was consumed stays nowhere in the block.
template <class Vector>
void wipe_front(Vector& bytes, size_t count) noexcept {
  if (count > bytes.size()) count = bytes.size();
  const size_t rest = bytes.size() - count;
  for (size_t i = 0; i < rest; ++i) bytes[i] = bytes[i + count];
  secure_wipe(bytes.data() + rest, count * sizeof(bytes[0]));
  bytes.resize(rest);
}

// Zeroes every element, then empties the vector (its block stays, zeroed).
template <class Vector>
void wipe_all(Vector& bytes) noexcept {
  secure_wipe(bytes.data(), bytes.size() * sizeof(bytes[0]));
  bytes.clear();
}

}  // namespace pc
