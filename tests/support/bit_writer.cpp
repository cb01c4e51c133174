/*
 * Packs values and Huffman codes into a growing byte vector and derives canonical codes from their
 * lengths.
 */
#include "support/bit_writer.h"

#include <array>
#include <cstddef>

namespace test_support {

BitWriter& BitWriter::bits(uint32_t value, unsigned n) {
  for (unsigned i = 0; i < n; ++i) put_bit((value >> i) & 1);
  return *this;
}

BitWriter& BitWriter::code(uint32_t value, unsigned n) {
  for (unsigned i = n; i-- > 0;) put_bit((value >> i) & 1);
  return *this;
}

BitWriter& BitWriter::bytes(std::initializer_list<uint8_t> list) {
  align();
  bytes_.insert(bytes_.end(), list);
  return *this;
}

void BitWriter::put_bit(uint32_t bit) {
  if (used_ == 0) bytes_.push_back(0);
  bytes_.back() |= uint8_t(bit << used_);
  used_ = (used_ + 1) % 8;
}

std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
  std::array<uint32_t, 16> count{}, next{};
  // Lengths must stay below 16, the size of both arrays.
  for (uint8_t l : lengths) ++count[l];
  count[0] = 0;
  // Lengths {1, 2, 2} give next[1] = 0 and next[2] = (0 + 1) << 1 = 2, so the codes are 0, 2 and
  // 3.
  for (unsigned bits = 1; bits < 16; ++bits) next[bits] = (next[bits - 1] + count[bits - 1]) << 1;
  std::vector<uint32_t> codes(lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  }
  return codes;
}

}  // namespace test_support
