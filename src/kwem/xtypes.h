#pragma once
// Shared types of the program: length-prefixed strings, far pointers, and the
// one wipe that the optimiser may not remove.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/far_ptr.h"

namespace kwem::xtypes {

using pc::FarPtr;

// A string as the program keeps it: a length byte, then up to N characters of
// code page 437.
template <size_t N>
struct PString {
  static_assert(N >= 1 && N <= 255);
  uint8_t length = 0;
  std::array<uint8_t, N> chars{};

  PString() = default;
  PString(std::string_view text) { assign(text); }  // NOLINT: literals read naturally

  void assign(std::string_view text) {
    length = uint8_t(std::min(text.size(), N));
    std::copy_n(reinterpret_cast<const uint8_t*>(text.data()), length, chars.begin());
  }
  // Appends one character; false (and nothing changes) when the string is full.
  bool push_back(uint8_t c) {
    if (length >= N) return false;
    chars[length++] = c;
    return true;
  }
  void pop_back() {
    if (length > 0) --length;
  }
  bool empty() const { return length == 0; }
  size_t size() const { return length; }
  uint8_t& operator[](size_t i) { return chars[i]; }
  uint8_t operator[](size_t i) const { return chars[i]; }
  std::span<const uint8_t> bytes() const { return {chars.data(), length}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(chars.data()), length}; }

  template <size_t M>
  bool operator==(const PString<M>& other) const {
    return std::equal(bytes().begin(), bytes().end(), other.bytes().begin(), other.bytes().end());
  }
};

using String = PString<255>;

// Overwrites secrets with zeros in a way the compiler must keep, also right
// before the buffer dies.
void secure_wipe(void* data, size_t size);
template <class T>
void secure_wipe(T& object) {
  secure_wipe(&object, sizeof object);
}
// Overwrites the stack below the caller, where the routines it called left
// their locals and spilled registers (a password's words in the hash
// schedule, key words in the cipher).
void wipe_stack();

}  // namespace kwem::xtypes
