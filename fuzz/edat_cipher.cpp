/*
 * Builds CBC by hand from single-block ECB calls, so that encrypting, decrypting and skipping can
 * alternate on one chain: each leaves the last whole ciphertext block in iv_.
 */
#include "edat_cipher.h"

#include <algorithm>

#include "check.h"

namespace fuzz {

namespace {

EVP_CIPHER_CTX* aes_ecb(const std::array<uint8_t, EdatChain::kBlock>& key, int encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  check(ctx && EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr,
                                 encrypt) == 1,
        "OpenSSL cannot set up AES-128");
  // With padding on, OpenSSL would hold back a decrypted block until a final call.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  return ctx;
}

void one_block(EVP_CIPHER_CTX* ctx, uint8_t* block) {
  int length = 0;
  EVP_CipherUpdate(ctx, block, &length, block, int(EdatChain::kBlock));
}

}  // namespace

EdatChain::EdatChain(const std::array<uint8_t, 32>& material) {
  for (size_t i = 0; i < kBlock; ++i) {
    iv_[i] = material[i];
    // The index runs backwards within each group: i = 0 reads material[19], i = 3 material[16], i
    // = 4 material[23].
    key_[i] = material[16 + (i / 4) * 4 + 3 - i % 4];
  }
  encrypting_ = aes_ecb(key_, 1);
  decrypting_ = aes_ecb(key_, 0);
}

EdatChain::~EdatChain() {
  EVP_CIPHER_CTX_free(encrypting_);
  EVP_CIPHER_CTX_free(decrypting_);
}

void EdatChain::encrypt(std::span<uint8_t> data) {
  for (size_t at = 0; at + kBlock <= data.size(); at += kBlock) {
    for (size_t i = 0; i < kBlock; ++i) data[at + i] ^= iv_[i];
    one_block(encrypting_, &data[at]);
    std::copy_n(&data[at], kBlock, iv_.begin());
  }
}

void EdatChain::decrypt(std::span<uint8_t> data) {
  std::array<uint8_t, kBlock> cipher;
  for (size_t at = 0; at + kBlock <= data.size(); at += kBlock) {
    // Saved first, since decrypting in place overwrites the ciphertext the next block needs.
    std::copy_n(&data[at], kBlock, cipher.begin());
    one_block(decrypting_, &data[at]);
    for (size_t i = 0; i < kBlock; ++i) data[at + i] ^= iv_[i];
    iv_ = cipher;
  }
}

void EdatChain::pass_over(std::span<const uint8_t> cipher) {
  const size_t blocks = cipher.size() / kBlock;
  // For 40 bytes, bytes 16..31 become the vector; under 16 bytes it stays unchanged.
  if (blocks > 0) std::copy_n(&cipher[(blocks - 1) * kBlock], kBlock, iv_.begin());
}

}  // namespace fuzz
