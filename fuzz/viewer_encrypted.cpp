// The encrypted viewer (the valid login) on arbitrary bytes as its picture.
// The harness seals the input first: each IDAT chunk becomes an EDAT chunk
// whose data, padded with zeros to whole blocks, it encrypts with the login's
// key, so that the fuzzer's streams reach the inflate stage; EDAT chunks of
// the input keep their bytes as arbitrary ciphertext, in the same chain. An
// input without EDAT chunks of its own is an ordinary PNG: when libpng reads
// it (with each IDAT padded as its EDAT is), the screen must show libpng's
// pixels. Bytes follow IEND where the sealed file ends in one.
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "check.h"
#include "viewer_run.h"

namespace {

using fuzz::Bytes;

constexpr size_t kBlock = 16;

// AES-128-CBC as the viewer decrypts: the vector is bytes 0..15 of the key
// material, the key bytes 16..31 with each group of four reversed. The chain
// runs on across chunks.
class Chain {
 public:
  Chain() {
    const std::array<uint8_t, 32> material = fuzz::valid_key_material();
    for (size_t i = 0; i < kBlock; ++i) {
      iv_[i] = material[i];
      key_[i] = material[16 + (i / 4) * 4 + 3 - i % 4];
    }
    ctx_ = EVP_CIPHER_CTX_new();
    fuzz::check(
        ctx_ && EVP_EncryptInit_ex(ctx_, EVP_aes_128_ecb(), nullptr, key_.data(), nullptr) == 1,
        "OpenSSL cannot set up AES-128");
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
  }
  ~Chain() { EVP_CIPHER_CTX_free(ctx_); }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  // Encrypts whole blocks in place.
  void encrypt(Bytes& data) {
    for (size_t at = 0; at + kBlock <= data.size(); at += kBlock) {
      for (size_t i = 0; i < kBlock; ++i) data[at + i] ^= iv_[i];
      int length = 0;
      EVP_EncryptUpdate(ctx_, &data[at], &length, &data[at], int(kBlock));
      std::copy_n(&data[at], kBlock, iv_.begin());
    }
  }
  // Ciphertext of the input: the chain goes on from its last whole block.
  void pass_over(std::span<const uint8_t> cipher) {
    const size_t blocks = cipher.size() / kBlock;
    if (blocks > 0) std::copy_n(&cipher[(blocks - 1) * kBlock], kBlock, iv_.begin());
  }

 private:
  std::array<uint8_t, kBlock> iv_{}, key_{};
  EVP_CIPHER_CTX* ctx_ = nullptr;
};

// The input sealed, and its plain twin: the same chunks with each IDAT's
// data padded as the sealed file's EDAT data are, which libpng reads as the
// viewer must show the sealed file. `own_cipher` tells whether the input had
// EDAT chunks of its own. A chunk the file cuts short stays as it was.
struct Sealed {
  Bytes extended;
  Bytes plain;
  bool own_cipher = false;
};

void put_raw(Bytes& out, const fuzz::RawChunk& chunk) {
  fuzz::put_be32(out, chunk.length);
  out.insert(out.end(), chunk.type.begin(), chunk.type.end());
  out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  out.insert(out.end(), chunk.crc.begin(), chunk.crc.end());
}

Sealed sealed(std::span<const uint8_t> file) {
  Sealed result;
  result.extended.assign(file.begin(), file.begin() + std::min<size_t>(8, file.size()));
  result.plain = result.extended;
  const fuzz::ChunkWalk walk = fuzz::walk(file);
  Chain chain;
  for (const fuzz::RawChunk& chunk : walk.chunks) {
    if (chunk.is("IDAT") && chunk.whole) {
      Bytes data(chunk.data.begin(), chunk.data.end());
      data.resize((data.size() + kBlock - 1) / kBlock * kBlock, 0);
      fuzz::put_chunk(result.plain, "IDAT", data);
      chain.encrypt(data);
      fuzz::put_chunk(result.extended, "EDAT", data);
      continue;
    }
    if (chunk.is("EDAT")) {
      result.own_cipher = true;
      chain.pass_over(chunk.data);
    }
    put_raw(result.extended, chunk);
    put_raw(result.plain, chunk);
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
