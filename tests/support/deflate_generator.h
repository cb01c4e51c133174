#pragma once
// Generates zlib streams that exercise an inflater: blocks of every type in
// any order (stored ones at odd bit offsets and empty ones), dynamic codes
// of random shape up to 15 bits, long matches, distances up to 32768, and
// optionally bytes after the stream.
#include <cstdint>
#include <functional>
#include <vector>

namespace inflate_oracle {

struct GeneratedStream {
  std::vector<uint8_t> stream;  // the zlib stream, trailing bytes included
  std::vector<uint8_t> data;    // what it inflates to
};

// `next(bound)` gives a choice in [0, bound).
GeneratedStream generate_stream(const std::function<uint32_t(uint32_t)>& next);

}  // namespace inflate_oracle
