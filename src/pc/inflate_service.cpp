#include "pc/inflate_service.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "pc/inflate_account.h"
#include "pc/inflate_interface.h"
#include "pc/inflater.h"
#include "pc/layout.h"
#include "pc/machine.h"
#include "pc/trace.h"

namespace pc {

// One inflate stream: the inflater on the byte path, and the program's
// memory account beside it (see InflateAccount). What each call takes and
// gives is what a service built on zlib's inflate reports, call by call.
class InflateService::Stream {
 public:
  explicit Stream(Machine& machine) : machine_(machine), account_(machine) {}

  // Without its memory the stream yields nothing.
  void start() { damaged_ = !account_.open(); }

  FarPtr handle() const { return account_.handle(); }
  void release() { account_.close(); }

  // Inflates from `source` into `dest` (lengths already clamped to 0 and up);
  // returns the input bytes taken. While input is offered and the stream goes
  // on, at least one byte is taken: when the inflater took none (it filled
  // `dest` from what it already held), one byte goes to the look-ahead, which
  // is fed first next time. It grows by at most one byte a call, so it never
  // holds more than the input offered.
  size_t decompress(FarPtr source, uint32_t source_len, FarPtr dest, uint32_t dest_len) {
    if (overlap(dest, dest_len, source, source_len) || account_.overlaps(dest, dest_len)) {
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
    // A window the program refuses is memory zlib could not have had: the
    // stream ends as zlib's would.
    if (window_due_ && !account_.window_taken() && !account_.take_window()) damaged_ = true;
    return taken;
  }

  uint64_t total_out() const { return total_out_; }
  Inflater::Refusal refusal() const { return inflater_.refusal(); }

 private:
  bool finished() const { return damaged_ || inflater_.finished(); }

  // Inflates from `in`; advances `dest` past what it wrote.
  size_t inflate_some(std::span<const uint8_t> in, std::span<uint8_t>& dest) {
    const Inflater::Progress progress = inflater_.run(in, dest);
    // zlib takes its window at the end of the first call that gives output,
    // unless the stream ended or broke in that call.
    if (progress.produced > 0 && !inflater_.ended()) window_due_ = true;
    dest = dest.subspan(progress.produced);
    total_out_ += progress.produced;
    return progress.taken;
  }

  Machine& machine_;
  InflateAccount account_;
  std::vector<uint8_t> look_ahead_;
  Inflater inflater_;
  bool window_due_ = false;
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
    const Inflater::Refusal why = stream_ ? stream_->refusal() : Inflater::Refusal::kNone;
    trace::print(trace::Topic::Inflate,
                 "decompress: %d bytes offered, %zu taken; %llu out in all%s%s", req.sourceLen,
                 taken, static_cast<unsigned long long>(total),
                 why == Inflater::Refusal::kNone ? "" : "; broken: ",
                 why == Inflater::Refusal::kNone ? "" : Inflater::describe(why));
  }
}

void InflateService::close() {
  if (!stream_) return;
  if (trace::on(trace::Topic::Inflate)) trace::print(trace::Topic::Inflate, "close");
  auto stream = std::move(stream_);
  stream->release();
}

}  // namespace pc
