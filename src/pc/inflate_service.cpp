#include "pc/inflate_service.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <exception>
#include <span>
#include <utility>
#include <vector>

#include "pc/layout.h"
#include "pc/machine.h"

namespace pc {

namespace {

constexpr uint16_t kPresenceQuery = 0xAFFE;
constexpr uint16_t kStreamRequest = 0xFF02;
enum Mode : int32_t { kOpen = 1, kClose = 2, kDecompress = 3 };

#pragma pack(push, 1)
// The client's request block.
struct StreamRequest {
  FarPtr stream;
  FarPtr dest;
  int32_t dest_len;
  FarPtr source;
  int32_t source_len;
  int32_t mode;
};
// A memory request on INT 44h.
struct MemoryRequest {
  int16_t cmd;
  FarPtr ptr;
  int16_t size;
};
#pragma pack(pop)
static_assert(sizeof(StreamRequest) == 24);
static_assert(sizeof(MemoryRequest) == 8);

enum MemoryCommand : int16_t { kAllocate = 1, kFree = 2 };
constexpr FarPtr kMemoryRecord{0, layout::kServiceSegment};
constexpr uint32_t kAlignment = alignof(std::max_align_t);
constexpr uint32_t kMaxBlockBytes = 0xFFFF;

bool overlaps(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.empty() || b.empty()) return false;
  return a.data() < b.data() + b.size() && b.data() < a.data() + a.size();
}

}  // namespace

// One zlib inflate stream whose state lives in the program's heap. zlib's
// state holds host pointers, and the program could write over it, so every
// block zlib asked for while it set up (its state) is compared with a host
// copy before each inflate call; a difference damages the stream instead of
// letting zlib follow a pointer it did not write. Later blocks (the window)
// hold only data.
class InflateService::Stream {
 public:
  explicit Stream(Machine& machine) : machine_(machine) {}

  // Sets zlib up in the program's heap; without memory the stream yields nothing.
  void start() {
    strm_ = static_cast<z_stream*>(allocate(sizeof(z_stream)));
    if (strm_) {
      std::memset(strm_, 0, sizeof(z_stream));
      strm_->zalloc = &Stream::zalloc;
      strm_->zfree = &Stream::zfree;
      strm_->opaque = this;
      damaged_ = inflateInit(strm_) != Z_OK;
    } else {
      damaged_ = true;
    }
    rethrow_pending();
    for (Block& block : blocks_) block.guarded = true;
    take_snapshots();
  }

  FarPtr handle() const { return blocks_.empty() ? FarPtr{} : blocks_.front().guest; }

  // Gives every block back through INT 44h. zlib itself is not asked: its
  // state may have been written over.
  void release() {
    while (!blocks_.empty()) {
      FarPtr guest = blocks_.back().guest;
      blocks_.pop_back();
      request_memory(kFree, guest, 0);
    }
  }

  // Inflates from `source` into `dest`; returns the input bytes taken. While
  // input is offered and the stream goes on, at least one byte is taken: when
  // zlib filled `dest` from what it already held, one byte goes into the
  // look-ahead buffer, which is fed first next time.
  size_t decompress(std::span<const uint8_t> source, std::span<uint8_t> dest) {
    if (!snapshots_match()) damaged_ = true;
    if (overlaps_own_memory(dest) || overlaps(source, dest)) damaged_ = true;
    if (finished()) return 0;
    if (look_ahead_len_ > 0) {
      size_t used = inflate_some({look_ahead_.data(), look_ahead_len_}, dest);
      std::memmove(look_ahead_.data(), look_ahead_.data() + used, look_ahead_len_ - used);
      look_ahead_len_ -= used;
    }
    size_t taken = 0;
    if (look_ahead_len_ == 0 && !dest.empty() && !finished()) taken = inflate_some(source, dest);
    if (taken == 0 && !source.empty() && !finished() && look_ahead_len_ < look_ahead_.size()) {
      look_ahead_[look_ahead_len_++] = source[0];
      taken = 1;
    }
    take_snapshots();
    rethrow_pending();
    return taken;
  }

  uint64_t total_out() const { return total_out_; }

 private:
  struct Block {
    FarPtr guest;
    std::span<uint8_t> host;  // the aligned part zlib sees
    bool guarded = false;
    std::vector<uint8_t> snapshot;
  };

  bool finished() const { return ended_ || damaged_; }

  // Runs inflate over `in`; advances `dest` past what it wrote.
  size_t inflate_some(std::span<const uint8_t> in, std::span<uint8_t>& dest) {
    strm_->next_in = const_cast<Bytef*>(in.data());
    strm_->avail_in = uInt(in.size());
    strm_->next_out = dest.data();
    strm_->avail_out = uInt(dest.size());
    int rc = inflate(strm_, Z_NO_FLUSH);
    size_t used = in.size() - strm_->avail_in;
    size_t produced = dest.size() - strm_->avail_out;
    strm_->next_in = strm_->next_out = nullptr;
    dest = dest.subspan(produced);
    total_out_ += produced;
    if (rc == Z_STREAM_END) {
      ended_ = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      damaged_ = true;
    }
    if (pending_) damaged_ = true;
    return used;
  }

  void take_snapshots() {
    for (Block& block : blocks_) {
      if (block.guarded) block.snapshot.assign(block.host.begin(), block.host.end());
    }
  }

  bool snapshots_match() const {
    return std::ranges::all_of(blocks_, [](const Block& block) {
      return !block.guarded || std::ranges::equal(block.host, block.snapshot);
    });
  }

  bool overlaps_own_memory(std::span<const uint8_t> range) const {
    return std::ranges::any_of(blocks_, [&](const Block& b) { return overlaps(range, b.host); });
  }

  FarPtr request_memory(int16_t cmd, FarPtr ptr, uint16_t size) {
    Memory& memory = machine_.memory();
    memory.store(kMemoryRecord, MemoryRequest{cmd, ptr, int16_t(size)});
    Regs regs;
    regs.bx = kMemoryRecord.seg;
    regs.cx = kMemoryRecord.ofs;
    machine_.intr(kMemoryInterrupt, regs);
    return memory.load<MemoryRequest>(kMemoryRecord).ptr;
  }

  void* allocate(size_t bytes) {
    if (bytes == 0 || bytes + kAlignment - 1 > kMaxBlockBytes) return nullptr;
    uint16_t size = uint16_t(bytes + kAlignment - 1);
    FarPtr guest = request_memory(kAllocate, {}, size);
    if (guest.is_nil()) return nullptr;
    std::span<uint8_t> whole = machine_.memory().span(guest, size);
    size_t skip =
        (kAlignment - reinterpret_cast<uintptr_t>(whole.data()) % kAlignment) % kAlignment;
    blocks_.push_back({guest, whole.subspan(skip, bytes), false, {}});
    return blocks_.back().host.data();
  }

  void free(void* address) {
    auto it =
        std::ranges::find_if(blocks_, [&](const Block& b) { return b.host.data() == address; });
    if (it == blocks_.end()) return;
    FarPtr guest = it->guest;
    blocks_.erase(it);
    request_memory(kFree, guest, 0);
  }

  // zlib is C: nothing may unwind through it. A fault or a stop inside a
  // memory request waits here until inflate has returned.
  static voidpf zalloc(voidpf opaque, uInt items, uInt size) {
    auto* self = static_cast<Stream*>(opaque);
    try {
      return self->allocate(size_t(items) * size);
    } catch (...) {
      self->pending_ = std::current_exception();
      return Z_NULL;
    }
  }
  static void zfree(voidpf opaque, voidpf address) {
    auto* self = static_cast<Stream*>(opaque);
    try {
      self->free(address);
    } catch (...) {
      self->pending_ = std::current_exception();
    }
  }

  void rethrow_pending() {
    if (auto pending = std::exchange(pending_, nullptr)) std::rethrow_exception(pending);
  }

  Machine& machine_;
  std::vector<Block> blocks_;
  z_stream* strm_ = nullptr;
  std::exception_ptr pending_;
  std::array<uint8_t, kLookAheadBytes> look_ahead_{};
  size_t look_ahead_len_ = 0;
  uint64_t total_out_ = 0;
  bool ended_ = false;
  bool damaged_ = false;
};

InflateService::InflateService(Machine& machine)
    : machine_(machine), code_(machine.code(), layout::kServiceCodeSegment) {
  machine_.set_vector(kInterrupt, code_.add([this](Regs& r) { serve(r); }));
}

// A stream still open when the PC goes away lives in memory that goes with it.
InflateService::~InflateService() = default;

void InflateService::serve(Regs& regs) {
  if (regs.ax == kPresenceQuery) {
    regs.ax = 0x002A;
    regs.bx = 0x000D;
    regs.cx = 0x0025;
    return;
  }
  if (regs.ax != kStreamRequest) return;
  FarPtr request{regs.bx, regs.cx};
  switch (machine_.memory().load<StreamRequest>(request).mode) {
    case kOpen:
      return open(request);
    case kClose:
      return close();
    case kDecompress:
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
  machine_.memory().store(request + offsetof(StreamRequest, stream), stream_->handle());
}

void InflateService::decompress(FarPtr request) {
  Memory& memory = machine_.memory();
  auto req = memory.load<StreamRequest>(request);
  size_t taken = 0;
  uint64_t total = 0;
  if (stream_ && req.stream == stream_->handle()) {
    auto source = memory.span(req.source, uint32_t(std::max(req.source_len, 0)));
    auto dest = memory.span(req.dest, uint32_t(std::max(req.dest_len, 0)));
    taken = stream_->decompress(source, dest);
    total = stream_->total_out();
  }
  memory.store(request + offsetof(StreamRequest, dest_len), int32_t(uint32_t(total)));
  memory.store(request + offsetof(StreamRequest, source_len), int32_t(taken));
}

void InflateService::close() {
  if (!stream_) return;
  auto stream = std::move(stream_);
  stream->release();
}

}  // namespace pc
