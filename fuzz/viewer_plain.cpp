// The plain viewer (a wrong login) on arbitrary bytes as its picture, with
// bytes after IEND where the input ends in one. For every file libpng reads,
// the screen must show libpng's pixels.
#include <cstddef>
#include <cstdint>

#include "viewer_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  fuzz::run_viewer(fuzz::with_bytes_after_end(file), fuzz::Login::Wrong,
                   fuzz::shown_by_libpng(file));
  return 0;
}
