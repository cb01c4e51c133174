#pragma once
// Writes a deflate stream bit by bit, as the format packs it: each byte
// filled from its least significant bit.
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace test_support {

class BitWriter {
 public:
  // The low `n` bits of `value`, least significant first.
  BitWriter& bits(uint32_t value, unsigned n);
  // A Huffman code goes most significant bit first.
  BitWriter& code(uint32_t value, unsigned n);
  // Whole bytes, from the next byte boundary.
  BitWriter& bytes(std::initializer_list<uint8_t> list);
  // Zero bits up to the next byte boundary.
  void align() { used_ = 0; }
  // What is written so far, a last byte begun included.
  const std::vector<uint8_t>& done() const { return bytes_; }

 private:
  void put_bit(uint32_t bit);

  std::vector<uint8_t> bytes_;
  unsigned used_ = 0;  // bits of the last byte in use; 0 when it is full
};

// The codes DEFLATE assigns to a set of code lengths (0: no code), in
// symbol order, each to be written with BitWriter::code.
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths);

}  // namespace test_support
