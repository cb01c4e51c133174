/*
 * Drives one zlib stream through its own allocation hooks, so that decompress() can report the
 * bytes it took, the bytes it gave and the memory requests made meanwhile. The hooks append to
 * requests_, which is emptied each time it is handed out. Input kept in look_ahead_ goes to
 * inflate before new input, and once the stream has ended or failed decompress() takes nothing
 * more.
 */
#include "support/zlib_service_model.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace inflate_oracle {

// With an alignment of 16, 100 bytes become 115; the result keeps only the low 16 bits.
uint16_t ZlibService::padded(size_t bytes) {
  return uint16_t(bytes + alignof(std::max_align_t) - 1);
}

ZlibService::ZlibService() {
  requests_.push_back({1, padded(sizeof(z_stream))});
  // The hooks must be in place before inflateInit, which already allocates zlib's state through
  // them.
  strm_.zalloc = &ZlibService::allocate;
  strm_.zfree = &ZlibService::release;
  strm_.opaque = this;
  if (inflateInit(&strm_) != Z_OK) throw std::runtime_error("zlib cannot start");
  open_ = true;
  // The Adler-32 is read, not checked, as the service does.
  inflateValidate(&strm_, 0);
}

ZlibService::~ZlibService() {
  if (open_) inflateEnd(&strm_);
}

std::vector<MemoryRequest> ZlibService::take_requests() { return std::exchange(requests_, {}); }

ServiceCall ZlibService::decompress(std::span<const uint8_t> in, size_t room) {
  ServiceCall call;
  // One byte more, so that no room still has an address (zlib refuses a
  // null one).
  std::vector<uint8_t> out(room + 1);
  std::span<uint8_t> dest(out.data(), room);
  if (!finished()) {
    if (!look_ahead_.empty()) {
      size_t used = inflate_some(look_ahead_, dest);
      look_ahead_.erase(look_ahead_.begin(), look_ahead_.begin() + std::ptrdiff_t(used));
    }
    if (look_ahead_.empty() && !dest.empty() && !finished()) call.taken = inflate_some(in, dest);
    // A byte put in the look-ahead counts as taken now and is not counted again when inflate reads
    // it. With no room, the look-ahead grows by one byte a call.
    if (call.taken == 0 && !in.empty() && !finished()) {
      look_ahead_.push_back(in[0]);
      call.taken = 1;
    }
  }
  out.resize(room - dest.size());
  call.output = std::move(out);
  call.requests = take_requests();
  return call;
}

size_t ZlibService::inflate_some(std::span<const uint8_t> in, std::span<uint8_t>& dest) {
  strm_.next_in = const_cast<Bytef*>(in.data());
  strm_.avail_in = uInt(in.size());
  strm_.next_out = dest.data();
  strm_.avail_out = uInt(dest.size());
  const int rc = inflate(&strm_, Z_NO_FLUSH);
  const size_t used = in.size() - strm_.avail_in;
  // Moves dest past what was written, so decompress() finds the output's length as room minus what
  // remains.
  dest = dest.subspan(dest.size() - strm_.avail_out);
  strm_.next_in = strm_.next_out = nullptr;
  if (rc == Z_STREAM_END) {
    ended_ = true;
  } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
    damaged_ = true;
    message_ = strm_.msg;
  }
  return used;
}

std::vector<MemoryRequest> ZlibService::close() {
  if (std::exchange(open_, false)) inflateEnd(&strm_);
  requests_.push_back({2, padded(sizeof(z_stream))});
  return take_requests();
}

voidpf ZlibService::allocate(voidpf self, uInt items, uInt size) {
  auto* model = static_cast<ZlibService*>(self);
  const size_t bytes = size_t(items) * size;
  void* block = std::malloc(bytes);
  if (!block) return Z_NULL;
  // zlib hands back only the address on release, so the size is kept by block.
  model->sizes_[block] = padded(bytes);
  model->requests_.push_back({1, padded(bytes)});
  return block;
}

void ZlibService::release(voidpf self, voidpf block) {
  auto* model = static_cast<ZlibService*>(self);
  model->requests_.push_back({2, model->sizes_.at(block)});
  model->sizes_.erase(block);
  std::free(block);
}

}  // namespace inflate_oracle
