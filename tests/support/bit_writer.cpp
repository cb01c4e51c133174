#include "support/bit_writer.h"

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

}  // namespace test_support
