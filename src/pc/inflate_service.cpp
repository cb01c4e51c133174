#include "pc/inflate_service.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include "pc/inflate_interface.h"
#include "pc/inflater.h"
#include "pc/layout.h"
#include "pc/machine.h"
#include "pc/trace.h"

namespace pc {

namespace {

using namespace inflate_api;

constexpr FarPtr kMemoryRecord{0, layout::kServiceSegment};
constexpr uint32_t kAlignment = alignof(std::max_align_t);
constexpr uint32_t kMaxBlockBytes = 0xFFFF;

// Whether [a, a + a_len) and [b, b + b_len) share a byte, as linear addresses.
bool overlaps(uint32_t a, uint32_t a_len, uint32_t b, uint32_t b_len) {
  if (a_len == 0 || b_len == 0) return false;
  return a < b + b_len && b < a + a_len;
}

}  // namespace

// One inflate stream. The inflater decodes in host memory; the program
// gives the memory a zlib stream would take through INT 44h, block for block
// and in zlib's order, as a service whose zlib allocated from the program's
// heap would ask for it (each block with room to align it). A zlib stream
// kept beside the inflater makes those allocations itself: its state at the
// open, its window with the first output, both freed at the close. zlib
// allocates on the host; the INT 44h requests for what it took or gave back
// are made once it has returned, so no program code runs inside zlib, and
// nothing is ever read back from the program's blocks.
class InflateService::Stream {
 public:
  explicit Stream(Machine& machine) : machine_(machine) {
    strm_.zalloc = &Stream::zalloc;
    strm_.zfree = &Stream::zfree;
    strm_.opaque = this;
  }
  // The program's blocks go with the PC; only the host side is freed here.
  ~Stream() {
    if (zlib_ready_) inflateEnd(&strm_);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // The stream's own record first, then zlib's state; without memory the
  // stream yields nothing.
  void start() {
    FarPtr record = request_memory(kAllocate, {}, padded(sizeof(z_stream)));
    if (record.is_nil()) {
      damaged_ = true;
      return;
    }
    blocks_.push_back({nullptr, record, padded(sizeof(z_stream))});
    zlib_ready_ = inflateInit(&strm_) == Z_OK;
    // Raw, so that a one-byte dictionary later makes it take its window.
    if (zlib_ready_) zlib_ready_ = inflateReset2(&strm_, -MAX_WBITS) == Z_OK;
    damaged_ = !zlib_ready_;
    settle_accounts();
  }

  FarPtr handle() const { return blocks_.empty() ? FarPtr{} : blocks_.front().guest; }

  // Gives every block back through INT 44h, zlib's in the order inflateEnd
  // frees them, the stream's record last.
  void release() {
    if (std::exchange(zlib_ready_, false)) inflateEnd(&strm_);
    settle_accounts();
    while (!blocks_.empty()) {
      FarPtr guest = blocks_.back().guest;
      blocks_.pop_back();
      request_memory(kFree, guest, 0);
    }
  }

  // Inflates from `source` into `dest` (lengths already clamped to 0 and up);
  // returns the input bytes taken. While input is offered and the stream goes
  // on, at least one byte is taken: when the inflater took none (it filled
  // `dest` from what it already held), one byte goes to the look-ahead, which
  // is fed first next time. It grows by at most one byte a call, so it never holds
  // more than the input offered.
  size_t decompress(FarPtr source, uint32_t source_len, FarPtr dest, uint32_t dest_len) {
    if (overlaps(dest.linear(), dest_len, source.linear(), source_len) ||
        overlaps_own_blocks(dest.linear(), dest_len)) {
      damaged_ = true;
    }
    if (finished()) return 0;
    Memory& memory = machine_.memory();
    std::span<const uint8_t> in = memory.span(source, source_len);
    std::span<uint8_t> out = memory.span(dest, dest_len);
    if (!look_ahead_.empty()) {
      size_t used = inflate_some(look_ahead_, out);
      look_ahead_.erase(look_ahead_.begin(), look_ahead_.begin() + std::ptrdiff_t(used));
    }
    size_t taken = 0;
    if (look_ahead_.empty() && !out.empty() && !finished()) taken = inflate_some(in, out);
    if (taken == 0 && !in.empty() && !finished()) {
      look_ahead_.push_back(in[0]);
      taken = 1;
    }
    settle_accounts();
    return taken;
  }

  uint64_t total_out() const { return total_out_; }

 private:
  // A block of the program's memory standing for one of zlib's host blocks
  // (`host` null: the stream's own record).
  struct Block {
    const void* host;
    FarPtr guest;
    uint16_t size;
  };
  // What zlib did to its memory during its last call, for INT 44h to hear.
  struct Change {
    MemoryCommand cmd;
    const void* host;
    uint16_t size;
  };

  static uint16_t padded(size_t bytes) { return uint16_t(bytes + kAlignment - 1); }

  bool finished() const { return damaged_ || inflater_.finished(); }

  // Inflates from `in`; advances `dest` past what it wrote.
  size_t inflate_some(std::span<const uint8_t> in, std::span<uint8_t>& dest) {
    const Inflater::Progress progress = inflater_.run(in, dest);
    // zlib takes its window at the end of the first call that gives output,
    // unless the stream ended or broke in that call.
    if (progress.produced > 0 && !window_taken_ && !inflater_.ended()) take_window(dest[0]);
    dest = dest.subspan(progress.produced);
    total_out_ += progress.produced;
    return progress.taken;
  }

  void take_window(uint8_t first_byte) {
    window_taken_ = true;
    if (inflateSetDictionary(&strm_, &first_byte, 1) != Z_OK) damaged_ = true;
  }

  // Makes the INT 44h requests for zlib's last changes, in their order. A
  // block the program refuses is memory zlib could not have had: the stream
  // ends as zlib's would.
  void settle_accounts() {
    while (!changes_.empty()) {
      Change change = changes_.front();
      changes_.erase(changes_.begin());
      if (change.cmd == kAllocate) {
        FarPtr guest = request_memory(kAllocate, {}, change.size);
        if (guest.is_nil()) {
          damaged_ = true;
        } else {
          blocks_.push_back({change.host, guest, change.size});
        }
        continue;
      }
      auto it = std::ranges::find(blocks_, change.host, &Block::host);
      if (it == blocks_.end()) continue;  // its allocation was refused
      FarPtr guest = it->guest;
      blocks_.erase(it);
      request_memory(kFree, guest, 0);
    }
  }

  bool overlaps_own_blocks(uint32_t linear, uint32_t len) const {
    return std::ranges::any_of(
        blocks_, [&](const Block& b) { return overlaps(linear, len, b.guest.linear(), b.size); });
  }

  FarPtr request_memory(int16_t cmd, FarPtr ptr, uint16_t size) {
    Memory& memory = machine_.memory();
    memory.store(kMemoryRecord, MemoryRequest{cmd, ptr, int16_t(size)});
    Regs regs;
    point_at_memory_request(regs, kMemoryRecord);
    machine_.intr(kMemoryInterrupt, regs);
    return memory.load<MemoryRequest>(kMemoryRecord).ptr;
  }

  // zlib's allocator: host memory, noted for INT 44h. A block larger than a
  // 16-bit request could ask for is refused, as the program would.
  static voidpf zalloc(voidpf opaque, uInt items, uInt size) {
    auto* self = static_cast<Stream*>(opaque);
    size_t bytes = size_t(items) * size;
    if (bytes == 0 || bytes + kAlignment - 1 > kMaxBlockBytes) return Z_NULL;
    void* block = std::malloc(bytes);
    if (block) self->changes_.push_back({kAllocate, block, padded(bytes)});
    return block;
  }
  static void zfree(voidpf opaque, voidpf address) {
    auto* self = static_cast<Stream*>(opaque);
    self->changes_.push_back({kFree, address, 0});
    std::free(address);
  }

  Machine& machine_;
  z_stream strm_{};
  bool zlib_ready_ = false;
  std::vector<Block> blocks_;
  std::vector<Change> changes_;
  std::vector<uint8_t> look_ahead_;
  Inflater inflater_;
  bool window_taken_ = false;
  uint64_t total_out_ = 0;
  bool damaged_ = false;
};

InflateService::InflateService(Machine& machine)
    : machine_(machine), code_(machine.code(), layout::kServiceCodeSegment) {
  machine_.set_vector(inflate_api::kInterrupt, code_.add([this](Regs& r) { serve(r); }));
}

// A stream still open when the PC goes away lives in memory that goes with it.
InflateService::~InflateService() = default;

void InflateService::serve(Regs& regs) {
  if (regs.ax == inflate_api::kPresenceQuery) {
    regs.ax = inflate_api::kPresentAx;
    regs.bx = inflate_api::kPresentBx;
    regs.cx = inflate_api::kPresentCx;
    return;
  }
  if (regs.ax != inflate_api::kStreamRequest) return;
  FarPtr request = inflate_api::stream_request_at(regs);
  switch (machine_.memory().load<inflate_api::StreamRequest>(request).mode) {
    case inflate_api::kOpen:
      return open(request);
    case inflate_api::kClose:
      return close();
    case inflate_api::kDecompress:
      return decompress(request);
    default:
      return;
  }
}

void InflateService::open(FarPtr request) {
  close();  // one stream at a time
  stream_ = std::make_unique<Stream>(machine_);
  try {
    stream_->start();
  } catch (...) {
    stream_.reset();
    throw;
  }
  machine_.memory().store(request + offsetof(inflate_api::StreamRequest, stream),
                          stream_->handle());
  if (trace::on(trace::Topic::Inflate)) {
    trace::print(trace::Topic::Inflate, "open: stream %04X:%04X", stream_->handle().seg,
                 stream_->handle().ofs);
  }
}

void InflateService::decompress(FarPtr request) {
  Memory& memory = machine_.memory();
  auto req = memory.load<inflate_api::StreamRequest>(request);
  size_t taken = 0;
  uint64_t total = 0;
  if (stream_ && req.stream == stream_->handle()) {
    taken = stream_->decompress(req.source, uint32_t(std::max(req.sourceLen, 0)), req.dest,
                                uint32_t(std::max(req.destLen, 0)));
    total = stream_->total_out();
  }
  memory.store(request + offsetof(inflate_api::StreamRequest, destLen), int32_t(uint32_t(total)));
  memory.store(request + offsetof(inflate_api::StreamRequest, sourceLen), int32_t(taken));
  if (trace::on(trace::Topic::Inflate)) {
    trace::print(trace::Topic::Inflate, "decompress: %d bytes offered, %zu taken; %llu out in all",
                 req.sourceLen, taken, static_cast<unsigned long long>(total));
  }
}

void InflateService::close() {
  if (!stream_) return;
  if (trace::on(trace::Topic::Inflate)) trace::print(trace::Topic::Inflate, "close");
  auto stream = std::move(stream_);
  stream->release();
}

}  // namespace pc
