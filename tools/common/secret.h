#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace tool {

// Bytes of a password or of key material. The storage is allocated once with
// a fixed capacity, so the bytes are never copied by a reallocation, and it
// is wiped when the buffer goes away.
class Secret {
 public:
  explicit Secret(size_t capacity);
  // A buffer of `size` zero bytes, full.
  static Secret zeros(size_t size);
  ~Secret();
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&&) = delete;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  // False when the buffer is full.
  bool push_back(uint8_t byte);
  void pop_back() { --size_; }
  void clear();
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  bool operator==(const Secret& other) const;

 private:
  uint8_t* data_;
  size_t capacity_;
  size_t size_ = 0;
};

}  // namespace tool
