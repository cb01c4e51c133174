#pragma once
// zlib's own inflate of a whole zlib stream at once, the reference that the
// inflater's tests and its fuzzing harness compare with.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace test_support {

struct ZlibInflated {
  enum class End { Whole, Cut, Broken } end = End::Cut;  // Cut: the input or the limit ran out
  std::vector<uint8_t> output;  // everything before the stream's end or its first error
  size_t input_used = 0;
  std::string message;  // zlib's reason for refusing the stream, "" when it did not
};

// At most `max_output` bytes of output; throws std::runtime_error when zlib
// cannot start.
ZlibInflated zlib_inflate(std::span<const uint8_t> stream, size_t max_output = SIZE_MAX);

}  // namespace test_support
