#include "pc/wiping.h"

#include <array>
#include <atomic>
#include <cstring>

namespace pc {

namespace {

// Enough for the program's globals, the guest's memory, every key queue of
// a front and a long key script's keys; the list is walked from a signal
// handler, so it is a fixed array of atomics.
constexpr size_t kAreaSlots = 4096;
constexpr size_t kWiperSlots = 8;
// Deeper than the calls below the routine that wipes go.
constexpr size_t kStackWipeBytes = 64 * 1024;

struct AreaSlot {
  std::atomic<const void*> data{nullptr};
  std::atomic<size_t> size{0};
};
std::array<AreaSlot, kAreaSlots> g_areas;
std::atomic<size_t> g_next_area{0};  // where a search for a free slot starts
std::array<std::atomic<SecretWiper>, kWiperSlots> g_wipers{};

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
  const size_t start = g_next_area.load();
  for (size_t i = 0; i < kAreaSlots; ++i) {
    AreaSlot& slot = g_areas[(start + i) % kAreaSlots];
    const void* expected = nullptr;
    if (slot.data.compare_exchange_strong(expected, data)) {
      slot.size.store(size);
      g_next_area.store((start + i + 1) % kAreaSlots);
      return;
    }
  }
}

void unlist_secret_area(const void* data) noexcept {
  if (!data) return;
  for (AreaSlot& slot : g_areas) {
    if (slot.data.load() != data) continue;
    slot.size.store(0);
    slot.data.store(nullptr);
    return;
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
  for (AreaSlot& slot : g_areas) {
    const void* data = slot.data.load();
    const size_t size = slot.size.load();
    if (data && size) secure_wipe(const_cast<void*>(data), size);
  }
}

}  // namespace pc
