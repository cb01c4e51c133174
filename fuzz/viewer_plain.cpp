// The plain viewer (a wrong login) on arbitrary bytes as its picture. For an
// 8-bit RGBA file that libpng reads, the screen must show libpng's pixels.
#include <cstddef>
#include <cstdint>

#include "viewer_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  fuzz::run_viewer(file, fuzz::Login::Wrong,
                   fuzz::libpng_rgba8(file, fuzz::kMaxWidth, 2 * fuzz::kScreenHeight));
  return 0;
}
