#pragma once
// A model of the resident inflate service built on zlib 1.2's inflate(), for
// comparing the service with call by call: the input each INT 42h call
// takes, the output it gives, and the INT 44h requests it makes. zlib's
// state and window are allocated through the model, which notes each block
// as the service would ask for it (with room to align it), after the
// stream's own record. A call that takes nothing while input is offered and
// the stream goes on takes one byte into a look-ahead, fed first next time.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace inflate_oracle {

// One INT 44h request: allocate `size` bytes, or free the block that was
// allocated with `size`.
struct MemoryRequest {
  int16_t cmd;  // 1 allocate, 2 free
  uint16_t size;
  bool operator==(const MemoryRequest&) const = default;
};

struct ServiceCall {
  size_t taken = 0;
  std::vector<uint8_t> output;
  std::vector<MemoryRequest> requests;
};

class ZlibService {
 public:
  // Opens the stream: the requests for the record and zlib's state.
  ZlibService();
  ~ZlibService();
  ZlibService(const ZlibService&) = delete;
  ZlibService& operator=(const ZlibService&) = delete;

  std::vector<MemoryRequest> open_requests() { return take_requests(); }
  ServiceCall decompress(std::span<const uint8_t> in, size_t room);
  // Closes the stream: zlib's blocks in the order inflateEnd frees them, the
  // record last.
  std::vector<MemoryRequest> close();

  bool finished() const { return ended_ || damaged_; }
  // zlib's message for a broken stream, or null.
  const char* message() const { return message_; }

  // What the service adds to each block for its alignment.
  static uint16_t padded(size_t bytes);

 private:
  size_t inflate_some(std::span<const uint8_t> in, std::span<uint8_t>& dest);
  std::vector<MemoryRequest> take_requests();
  static voidpf allocate(voidpf self, uInt items, uInt size);
  static void release(voidpf self, voidpf block);

  z_stream strm_{};
  bool open_ = false;
  bool ended_ = false;
  bool damaged_ = false;
  const char* message_ = nullptr;
  std::vector<uint8_t> look_ahead_;
  std::map<const void*, uint16_t> sizes_;
  std::vector<MemoryRequest> requests_;
};

}  // namespace inflate_oracle
