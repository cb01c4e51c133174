/*
 * Fixed-size storage for secret bytes that is wiped before it is freed. Moving hands the storage
 * over and leaves the source empty, so one object at a time owns and wipes it.
 */
#include "common/secret.h"

#include <openssl/crypto.h>

#include <utility>

namespace tool {

Secret::Secret(size_t capacity) : data_(new uint8_t[capacity]()), capacity_(capacity) {}

Secret Secret::zeros(size_t size) {
  Secret secret(size);
  secret.size_ = size;
  return secret;
}

Secret::~Secret() {
  if (data_ != nullptr) {
    // Wipes the full capacity, not just size_ bytes, because pop_back() leaves the removed byte in
    // place.
    OPENSSL_cleanse(data_, capacity_);
    delete[] data_;
  }
}

Secret::Secret(Secret&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)) {}

bool Secret::push_back(uint8_t byte) {
  if (size_ == capacity_) {
    return false;
  }
  data_[size_++] = byte;
  return true;
}

void Secret::clear() {
  OPENSSL_cleanse(data_, capacity_);
  size_ = 0;
}

bool Secret::operator==(const Secret& other) const {
  // The size check comes first so that the comparison stays within both buffers; CRYPTO_memcmp()
  // takes the same time wherever the bytes differ.
  return size_ == other.size_ && CRYPTO_memcmp(data_, other.data_, size_) == 0;
}

}  // namespace tool
