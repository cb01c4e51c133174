#pragma once
// AES-128-CBC as the viewer decrypts EDAT data (OpenSSL): the vector is bytes
// 0..15 of the key material, the key bytes 16..31 with each group of four
// reversed. The chain runs on across chunks.
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <span>

namespace fuzz {

class EdatChain {
 public:
  static constexpr size_t kBlock = 16;

  explicit EdatChain(const std::array<uint8_t, 32>& material);
  ~EdatChain();
  EdatChain(const EdatChain&) = delete;
  EdatChain& operator=(const EdatChain&) = delete;

  // Whole blocks in place; a last part block stays as it is.
  void encrypt(std::span<uint8_t> data);
  void decrypt(std::span<uint8_t> data);
  // Ciphertext that is neither: the chain goes on from its last whole block.
  void pass_over(std::span<const uint8_t> cipher);

 private:
  std::array<uint8_t, kBlock> iv_{}, key_{};
  EVP_CIPHER_CTX* encrypting_ = nullptr;
  EVP_CIPHER_CTX* decrypting_ = nullptr;
};

}  // namespace fuzz
