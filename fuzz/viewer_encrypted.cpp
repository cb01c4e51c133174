// The encrypted viewer (the valid login) on arbitrary bytes as its picture.
// The harness seals the input first: each IDAT chunk becomes an EDAT chunk
// whose data, padded with zeros to whole blocks, it encrypts with the login's
// key, so that the fuzzer's streams reach the inflate stage; EDAT chunks of
// the input keep their bytes as arbitrary ciphertext, in the same chain. An
// input without EDAT chunks of its own is an ordinary PNG: when libpng reads
// it (with each IDAT padded as its EDAT is), the screen must show libpng's
// pixels. Bytes follow IEND where the sealed file ends in one.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "edat_cipher.h"
#include "support/png_chunks.h"
#include "viewer_run.h"

namespace {

using fuzz::Bytes;

constexpr size_t kBlock = fuzz::EdatChain::kBlock;

// The input sealed, and its plain twin: the same chunks with each IDAT's
// data padded as the sealed file's EDAT data are, which libpng reads as the
// viewer must show the sealed file. `own_cipher` tells whether the input had
// EDAT chunks of its own. A chunk the file cuts short stays as it was.
struct Sealed {
  Bytes extended;
  Bytes plain;
  bool own_cipher = false;
};

Sealed sealed(std::span<const uint8_t> file) {
  Sealed result;
  result.extended.assign(file.begin(), file.begin() + std::min<size_t>(8, file.size()));
  result.plain = result.extended;
  const fuzz::ChunkWalk walk = fuzz::walk(file);
  fuzz::EdatChain chain(fuzz::valid_key_material());
  for (const fuzz::RawChunk& chunk : walk.chunks) {
    if (chunk.is("IDAT") && chunk.whole) {
      Bytes data(chunk.data.begin(), chunk.data.end());
      data.resize((data.size() + kBlock - 1) / kBlock * kBlock, 0);
      test_support::append_chunk(result.plain, "IDAT", data);
      chain.encrypt(data);
      test_support::append_chunk(result.extended, "EDAT", data);
      continue;
    }
    if (chunk.is("EDAT")) {
      result.own_cipher = true;
      chain.pass_over(chunk.data);
    }
    fuzz::put_raw_chunk(result.extended, chunk);
    fuzz::put_raw_chunk(result.plain, chunk);
  }
  result.extended.insert(result.extended.end(), walk.tail.begin(), walk.tail.end());
  result.plain.insert(result.plain.end(), walk.tail.begin(), walk.tail.end());
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Sealed file = sealed({data, size});
  std::optional<fuzz::Picture> expected;
  if (!file.own_cipher) expected = fuzz::shown_by_libpng(file.plain);
  fuzz::run_viewer(fuzz::with_bytes_after_end(file.extended), fuzz::Login::Valid, expected);
  return 0;
}
