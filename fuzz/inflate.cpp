// The resident inflate service through its guest interface: INT 42h requests
// made as a client would, with arbitrary deflate streams and call sequences,
// and INT 44h served by a normal or by a hostile memory service.
//
// Input: a flags byte, the stream's length (two bytes, little-endian), the
// stream, then the calls, three bytes each (what, input offered, room for
// output). Flags: bit 0 a hostile memory service, which takes its choices
// from the call bytes, from the end backwards; bits 1 and 2 not both clear:
// the stream is generated (tests/support/deflate_generator.h) from choices
// that the stream's bytes seed, so most inputs are valid streams of every
// shape; bit 3 then flips one of its bits.
//
// Whatever the input, the service must never crash, overflow or leave a
// host address in guest memory; it writes only where and as much as it was
// allowed to, and takes a byte of offered input while the stream goes on.
// With the normal memory service, its output is zlib's one-shot inflate of
// the stream, to the byte, whole, broken or cut short, and every call takes
// the input, gives the output and makes the INT 44h requests that a service
// built on zlib's inflate makes (tests/support/zlib_service_model.h).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "check.h"
#include "host_addresses.h"
#include "pc/errors.h"
#include "pc/inflate_interface.h"
#include "pc/pc.h"
#include "support/deflate_generator.h"
#include "support/zlib_reference.h"
#include "support/zlib_service_model.h"

namespace {

using Bytes = std::vector<uint8_t>;
using pc::FarPtr;

constexpr uint32_t kMaxOutput = 1u << 20;  // a longer output is compared as far as this
constexpr uint16_t kMaxRoom = 0xFF00;
constexpr FarPtr kRequest{0, pc::layout::kProgramDataSegment};
// Input and output in two segments one after the other.
constexpr FarPtr kSource{0, 0x7000};
constexpr FarPtr kDestGuard{0, 0x8000};  // guard bytes before the output room
constexpr FarPtr kDest{0x10, 0x8000};    // and after it
constexpr uint8_t kGuard = 0xA5;
using namespace pc::inflate_api;
using test_support::ZlibInflated;

// Reads bytes one by one; 0 once used up.
class Tape {
 public:
  explicit Tape(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool empty() const { return at_ >= bytes_.size(); }
  uint8_t next() { return empty() ? 0 : bytes_[at_++]; }
  // From the end backwards, round and round.
  uint8_t next_from_end() {
    if (bytes_.empty()) return 0;
    return bytes_[bytes_.size() - 1 - (back_++ % bytes_.size())];
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  size_t back_ = 0;
};

// The INT 44h handler: blocks from the PC's heap, or, when hostile, blocks
// that overlap, lie outside memory, come twice or are nil, and are written
// over between calls.
class MemoryService {
 public:
  MemoryService(pc::Pc& pc, bool hostile, Tape& tape)
      : pc_(pc),
        hostile_(hostile),
        tape_(tape),
        code_(pc.machine().code(), pc::layout::kTestCodeSegment) {
    pc.machine().set_vector(kMemoryInterrupt, code_.add([this](pc::Regs& r) { serve(r); }));
  }

  // The requests heard since the last call, as the model notes them.
  std::vector<inflate_oracle::MemoryRequest> take_heard() { return std::exchange(heard_, {}); }

  void scribble() {
    if (!hostile_) return;
    for (const Block& block : blocks_) {
      const uint32_t end = block.ptr.linear() + block.size;
      if (end > pc::Memory::kSize || (tape_.next_from_end() & 1)) continue;
      pc_.machine().memory().fill(block.ptr, block.size, tape_.next_from_end());
    }
  }

 private:
  struct Block {
    FarPtr ptr;
    uint16_t size;
    bool from_heap;
  };

  void serve(pc::Regs& regs) {
    pc::Memory& memory = pc_.machine().memory();
    const FarPtr at = memory_request_at(regs);
    MemoryRequest request = memory.load<MemoryRequest>(at);
    if (request.cmd == kAllocate) {
      if (!hostile_) heard_.push_back({kAllocate, uint16_t(request.size)});
      request.ptr = allocate(uint16_t(request.size));
      memory.store(at, request);
    } else if (request.cmd == kFree) {
      release(request.ptr);
    }
  }

  FarPtr allocate(uint16_t size) {
    switch (hostile_ ? tape_.next_from_end() % 6 : 0) {
      case 1:
        return {};
      case 2:
        if (!blocks_.empty()) return remember(blocks_.back().ptr, size, false);
        break;
      case 3:
        return remember({0xFFF0, 0xFFFF}, size, false);  // beyond the 1 MiB
      case 4:
        return remember(kDest, size, false);  // over the client's own buffers
      case 5:
        return remember({0, 0}, size, false);  // the interrupt vectors
      default:
        break;
    }
    std::optional<FarPtr> block = pc_.heap().allocate(size);
    if (!block) return {};
    return remember(*block, size, true);
  }

  FarPtr remember(FarPtr ptr, uint16_t size, bool from_heap) {
    blocks_.push_back({ptr, size, from_heap});
    return ptr;
  }

  void release(FarPtr ptr) {
    auto it = std::ranges::find_if(blocks_, [&](const Block& b) { return b.ptr == ptr; });
    if (it == blocks_.end()) return;
    if (!hostile_) heard_.push_back({kFree, it->size});
    if (it->from_heap) pc_.heap().release(it->ptr, it->size);
    blocks_.erase(it);
  }

  pc::Pc& pc_;
  bool hostile_;
  Tape& tape_;
  pc::CodeSegment code_;
  std::vector<Block> blocks_;
  std::vector<inflate_oracle::MemoryRequest> heard_;
};

// No host address may lie in guest memory, outside the segments of the
// input and the output.
void scan_for_host_addresses(pc::Memory& memory) {
  const std::optional<size_t> at = fuzz::find_host_address(
      memory.span_linear(0, pc::Memory::kSize), kSource.linear(), kDestGuard.linear() + 0x10000);
  if (at) fuzz::fail("a host address lies in guest memory at linear " + std::to_string(*at));
}

class Client {
 public:
  // With a hostile memory service only the service's own promises are
  // checked: its stream may break or see its input written over.
  Client(pc::Pc& pc, MemoryService& memory_service, std::span<const uint8_t> stream,
         const ZlibInflated& ref, bool hostile)
      : pc_(pc),
        memory_(pc.machine().memory()),
        memory_service_(memory_service),
        stream_(stream),
        ref_(ref),
        hostile_(hostile) {
    std::ranges::copy(stream, memory_.span(kSource, uint32_t(stream.size())).begin());
  }

  void open() {
    StreamRequest request{};
    request.mode = kOpen;
    memory_.store(kRequest, request);
    call_service();
    handle_ = memory_.load<StreamRequest>(kRequest).stream;
    if (!hostile_) {
      model_.emplace();
      check_requests(model_->open_requests());
    }
    taken_ = 0;
    total_ = 0;
    output_.clear();
  }

  void close() {
    StreamRequest request = memory_.load<StreamRequest>(kRequest);
    request.mode = kClose;
    memory_.store(kRequest, request);
    call_service();
    if (model_) check_requests(model_->close());
    model_.reset();
  }

  // One decompression call; false when it took nothing and gave nothing.
  bool decompress(size_t offer, uint16_t room) {
    offer = std::min(offer, stream_.size() - taken_);
    memory_.fill(kDestGuard, 16, kGuard);
    memory_.fill(kDest + room, 16, kGuard);
    StreamRequest request = memory_.load<StreamRequest>(kRequest);
    request.stream = handle_;
    request.dest = kDest;
    request.destLen = room;
    request.source = kSource + uint32_t(taken_);
    request.sourceLen = int32_t(offer);
    request.mode = kDecompress;
    memory_.store(kRequest, request);
    call_service();
    const StreamRequest answer = memory_.load<StreamRequest>(kRequest);
    fuzz::check(answer.sourceLen >= 0 && size_t(answer.sourceLen) <= offer,
                "the service took more input than it was offered");
    fuzz::check(answer.destLen >= total_ && answer.destLen - total_ <= room,
                "the service's output total went back or beyond the room given");
    const size_t taken = size_t(answer.sourceLen);
    const uint32_t produced = uint32_t(answer.destLen - total_);
    if (!hostile_) check_guards(room);
    if (!hostile_ && offer > 0 && taken == 0 && ref_.end != ZlibInflated::End::Broken &&
        taken_ < ref_.input_used) {
      fuzz::fail("the service took no input while the stream goes on");
    }
    const auto out = memory_.span(kDest, produced);
    if (model_) {
      const auto expected = model_->decompress(stream_.subspan(taken_, offer), room);
      fuzz::check(taken == expected.taken, "the service took other input than zlib would");
      fuzz::check(std::ranges::equal(out, expected.output),
                  "the service gave other output than zlib would");
      check_requests(expected.requests);
    }
    output_.insert(output_.end(), out.begin(), out.end());
    taken_ += taken;
    total_ = answer.destLen;
    return taken > 0 || produced > 0;
  }

  void check_presence() {
    pc::Regs regs;
    regs.ax = kPresenceQuery;
    pc_.machine().intr(kInterrupt, regs);
    fuzz::check(regs.ax == kPresentAx && regs.bx == kPresentBx && regs.cx == kPresentCx,
                "the presence check failed while a stream was open");
  }

  // Offers all the rest until a call takes nothing and gives nothing.
  void drain() {
    while (output_.size() < kMaxOutput && decompress(SIZE_MAX, kMaxRoom)) {
    }
  }

  void compare() const {
    if (hostile_) return;
    const size_t n = std::min(output_.size(), ref_.output.size());
    fuzz::check(std::equal(output_.begin(), output_.begin() + long(n), ref_.output.begin()),
                "the service's output differs from zlib's");
    if (ref_.output.size() < kMaxOutput) {
      fuzz::check(output_.size() >= ref_.output.size(),
                  "the service gave less output than zlib gets from the stream");
      fuzz::check(output_.size() <= ref_.output.size(),
                  "the service gave more output than zlib gets from the stream");
    }
  }

 private:
  void call_service() {
    pc::Regs regs;
    regs.ax = kStreamRequest;
    point_at_stream_request(regs, kRequest);
    pc_.machine().intr(kInterrupt, regs);
  }

  void check_requests(const std::vector<inflate_oracle::MemoryRequest>& expected) {
    fuzz::check(memory_service_.take_heard() == expected,
                "INT 44h heard other requests than zlib makes");
  }

  void check_guards(uint16_t room) {
    auto before = memory_.span(kDestGuard, 16);
    auto after = memory_.span(kDest + room, 16);
    const auto guard = [](uint8_t b) { return b == kGuard; };
    fuzz::check(std::ranges::all_of(before, guard) && std::ranges::all_of(after, guard),
                "the service wrote outside the output room");
  }

  pc::Pc& pc_;
  pc::Memory& memory_;
  MemoryService& memory_service_;
  std::span<const uint8_t> stream_;
  const ZlibInflated& ref_;
  bool hostile_;
  FarPtr handle_;
  size_t taken_ = 0;
  int32_t total_ = 0;
  Bytes output_;
  // Only with the normal memory service.
  std::optional<inflate_oracle::ZlibService> model_;
};

void run_calls(Client& client, MemoryService& memory, Tape& calls) {
  client.open();
  while (!calls.empty()) {
    const uint8_t what = calls.next(), offer = calls.next(), room = calls.next();
    memory.scribble();
    switch (what % 8) {
      case 6:
        client.close();
        client.open();
        break;
      case 7:
        client.check_presence();
        break;
      default: {
        // Top bit: the same call 64 times; 7Fh offers all the rest.
        const int times = offer & 0x80 ? 64 : 1;
        const size_t offered = (offer & 0x7F) == 0x7F ? SIZE_MAX : offer & 0x7F;
        const uint16_t space = room < 0x80 ? room : uint16_t((room - 0x7F) * 0x1FC);
        for (int i = 0; i < times; ++i) client.decompress(offered, space);
      }
    }
  }
  client.drain();
  client.compare();
}

// A stream generated from choices the fuzzer's bytes seed, cut to what fits
// the input segment.
Bytes generated_stream(std::span<const uint8_t> seed_bytes, bool flip) {
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (uint8_t b : seed_bytes) state = (state ^ b) * 0x100000001B3u;
  auto next = [&](uint32_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return bound ? uint32_t((state >> 33) % bound) : 0u;
  };
  Bytes stream = inflate_oracle::generate_stream(next).stream;
  if (stream.size() > kMaxRoom) stream.resize(kMaxRoom);
  if (flip && !stream.empty()) stream[next(uint32_t(stream.size()))] ^= uint8_t(1u << next(8));
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool hostile = data[0] & 1;
  const size_t length = std::min<size_t>(data[1] | size_t(data[2]) << 8, size - 3);
  const std::span<const uint8_t> given(data + 3, std::min<size_t>(length, kMaxRoom));
  Bytes made;
  if (data[0] & 6) made = generated_stream(given, data[0] & 8);
  const std::span<const uint8_t> stream = data[0] & 6 ? std::span<const uint8_t>(made) : given;
  Tape calls({data + 3 + length, size - 3 - length});
  const ZlibInflated ref = test_support::zlib_inflate(stream, kMaxOutput);

  pc::PcConfig config;
  config.cmos_seconds_of_day = 0;
  pc::Pc pc(config);
  MemoryService memory(pc, hostile, calls);
  Client client(pc, memory, stream, ref, hostile);
  try {
    run_calls(client, memory, calls);
    scan_for_host_addresses(pc.machine().memory());
    client.close();
  } catch (const pc::GuestFault& fault) {
    // A hostile memory service may hand out blocks outside memory: a guest
    // fault then ends the run, as it would end the program.
    if (!hostile)
      fuzz::fail(std::string("guest fault with the normal memory service: ") + fault.what());
    scan_for_host_addresses(pc.machine().memory());
  }
  return 0;
}
