#include "pc/wiping.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace pc {

namespace {

// The list is walked from a signal handler, so it is made of fixed blocks of
// atomics, chained and never freed. How many areas live at once follows the
// input (a key script's every action holds its keys in one), so a full block
// gets another after it rather than losing an area.
constexpr size_t kAreaSlotsPerBlock = 4096;
constexpr size_t kWiperSlots = 8;
// Deeper than the calls below the routine that wipes go.
constexpr size_t kStackWipeBytes = 64 * 1024;

struct AreaSlot {
  std::atomic<const void*> data{nullptr};
  std::atomic<size_t> size{0};
};
struct AreaBlock {
  std::array<AreaSlot, kAreaSlotsPerBlock> slots;
  std::atomic<AreaBlock*> next{nullptr};
};
AreaBlock g_areas;
// Where a search for a free slot starts: the block and the slot after the
// last one taken (only a hint, read and written apart).
std::atomic<AreaBlock*> g_next_block{&g_areas};
std::atomic<size_t> g_next_slot{0};
std::array<std::atomic<SecretWiper>, kWiperSlots> g_wipers{};

// Lists the area in a free slot of `block` from `first` on.
bool take_slot(AreaBlock& block, size_t first, const void* data, size_t size) noexcept {
  for (size_t i = first; i < kAreaSlotsPerBlock; ++i) {
    AreaSlot& slot = block.slots[i];
    const void* expected = nullptr;
    if (!slot.data.compare_exchange_strong(expected, data)) continue;
    slot.size.store(size);
    g_next_block.store(&block);
    g_next_slot.store(i + 1);
    return true;
  }
  return false;
}

// The block after `block`, chained on when there is none yet. Without the
// memory for it the area could not be listed: the process ends (wiping what
// is listed) rather than keep a secret that a fatal signal would not wipe.
AreaBlock& block_after(AreaBlock& block) noexcept {
  if (AreaBlock* next = block.next.load()) return *next;
  auto* grown = new (std::nothrow) AreaBlock;
  if (!grown) {
    static constexpr char kMessage[] = "tovrek: no memory to list a secret area\n";
    [[maybe_unused]] ssize_t ignored = ::write(2, kMessage, sizeof kMessage - 1);
    std::abort();
  }
  AreaBlock* expected = nullptr;
  if (block.next.compare_exchange_strong(expected, grown)) return *grown;
  delete grown;  // another thread chained one meanwhile
  return *expected;
}

}  // namespace

void secure_wipe(void* data, size_t size) noexcept {
  if (data && size) explicit_bzero(data, size);
}

[[gnu::noinline]] void wipe_stack() noexcept {
  unsigned char below[kStackWipeBytes];
  secure_wipe(below, sizeof below);
  asm volatile("" : : "r"(below) : "memory");
}

void list_secret_area(const void* data, size_t size) noexcept {
  if (!data || !size) return;
  // From the hint to the end of the chain, then from the start; a block is
  // added only when every slot was seen taken.
  AreaBlock* hint = g_next_block.load();
  size_t first = g_next_slot.load();
  for (AreaBlock* block = hint; block; block = block->next.load(), first = 0) {
    if (take_slot(*block, first, data, size)) return;
  }
  for (AreaBlock* block = &g_areas;; block = &block_after(*block)) {
    if (take_slot(*block, 0, data, size)) return;
  }
}

void unlist_secret_area(const void* data) noexcept {
  if (!data) return;
  for (AreaBlock* block = &g_areas; block; block = block->next.load()) {
    for (AreaSlot& slot : block->slots) {
      if (slot.data.load() != data) continue;
      slot.size.store(0);
      slot.data.store(nullptr);
      return;
    }
  }
}

void list_secret_wiper(SecretWiper wiper) noexcept {
  for (auto& slot : g_wipers) {
    if (slot.load() == wiper) return;
  }
  for (auto& slot : g_wipers) {
    SecretWiper expected = nullptr;
    if (slot.compare_exchange_strong(expected, wiper)) return;
  }
}

void unlist_secret_wiper(SecretWiper wiper) noexcept {
  for (auto& slot : g_wipers) {
    SecretWiper expected = wiper;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

void wipe_listed_secrets() noexcept {
  for (auto& slot : g_wipers) {
    if (SecretWiper wiper = slot.load()) wiper();
  }
  for (AreaBlock* block = &g_areas; block; block = block->next.load()) {
    for (AreaSlot& slot : block->slots) {
      const void* data = slot.data.load();
      const size_t size = slot.size.load();
      if (data && size) secure_wipe(const_cast<void*>(data), size);
    }
  }
}

}  // namespace pc
