#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "pc/far_ptr.h"
#include "pc/reused_buffer.h"

namespace pc {

static_assert(std::endian::native == std::endian::little,
              "guest records are stored little-endian byte for byte");

// The 1 MiB real-mode address space. Every access is checked against it, so
// no guest address can reach host memory.
class Memory {
 public:
  static constexpr uint32_t kSize = 0x100000;

  // The address space is listed as a secret area while it lives and wiped
  // when it goes (and so left zero for the next PC that reuses it): the
  // program's keys, texts and pictures pass through it. Only the pages ever
  // handed out are wiped; the others were never touched and still read zero.
  Memory();
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // `len` bytes from `p` on, or GuestFault when they leave the address space.
  std::span<uint8_t> span(FarPtr p, uint32_t len) { return span_linear(p.linear(), len); }
  std::span<uint8_t> span_linear(uint32_t linear, uint32_t len);

  uint8_t read8(FarPtr p) { return span(p, 1)[0]; }
  void write8(FarPtr p, uint8_t v) { span(p, 1)[0] = v; }
  uint16_t read16(FarPtr p) { return load<uint16_t>(p); }
  void write16(FarPtr p, uint16_t v) { store(p, v); }
  uint32_t read32(FarPtr p) { return load<uint32_t>(p); }
  void write32(FarPtr p, uint32_t v) { store(p, v); }
  FarPtr read_far(FarPtr p) { return load<FarPtr>(p); }
  void write_far(FarPtr p, FarPtr v) { store(p, v); }

  // Records that cross an interrupt or a DOS call: packed, little-endian,
  // copied in and out byte for byte.
  template <class T>
  T load(FarPtr p) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, span(p, sizeof(T)).data(), sizeof(T));
    return value;
  }
  template <class T>
  void store(FarPtr p, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(span(p, sizeof(T)).data(), &value, sizeof(T));
  }

  void fill(FarPtr p, uint32_t len, uint8_t value);
  // `count` little-endian words of `value` from `p` on (text cells).
  void fill_words(FarPtr p, uint32_t count, uint16_t value);

 private:
  static constexpr uint32_t kPageBytes = 4096;
  static constexpr uint32_t kPages = kSize / kPageBytes;

  void note_touched(uint32_t linear, uint32_t len);

  ReusedBuffer bytes_;
  // One bit a page: set once a span has covered it (for reading or writing).
  std::array<uint64_t, kPages / 64> touched_{};
};

}  // namespace pc
