/*
 * Feeds keyboard bytes to the program through port 60h, one at a time. send() appends to a queue,
 * and load_next() moves one byte into the output buffer and raises the keyboard interrupt.
 * read_data() frees the buffer and sets the time of the next load, which the machine's clock
 * brings back through fire(). A byte thus leaves the queue only when the buffer is free.
 */
#include "pc/kbc.h"

#include <utility>

#include "pc/ports.h"
#include "pc/trace.h"

namespace pc {

namespace {
constexpr uint8_t kStatusOutputFull = 0x01;
constexpr uint8_t kStatusSystemFlag = 0x04;  // set after a successful self-test
}  // namespace

KeyboardController::KeyboardController(Machine& machine, PicPair& pic)
    : machine_(machine), pic_(pic) {
  machine_.map_port(ports::kKeyboardData, {[this] { return read_data(); }, nullptr});
  machine_.map_port(ports::kSystemControl, {[this] { return system_control_; },
                                            [this](uint8_t v) { write_system_control(v); }});
  machine_.map_port(
      ports::kKeyboardStatus,
      {[this] { return uint8_t(kStatusSystemFlag | (output_full_ ? kStatusOutputFull : 0)); },
       nullptr});  // controller commands are not modelled
  machine_.add_timed_source(this);
  machine_.set_keyboard_input(this);
}

KeyboardController::~KeyboardController() {
  secure_wipe(&output_, sizeof output_);
  machine_.set_keyboard_input(nullptr);
  machine_.remove_timed_source(this);
  for (uint16_t port : {ports::kKeyboardData, ports::kSystemControl, ports::kKeyboardStatus})
    machine_.unmap_port(port);
}

void KeyboardController::send(uint8_t byte) {
  queue_.push_back(byte);
  if (trace::on(trace::Topic::Keys)) {
    trace::print(trace::Topic::Keys, "a byte from the keyboard; %zu waiting",
                 queue_.size() - next_);
  }
  // Only an idle controller loads at once; during the gap after a read a load is already
  // scheduled, and loading here would cut that gap short.
  if (!output_full_ && !next_load_ns_) load_next();
}

uint8_t KeyboardController::read_data() {
  if (output_full_) {
    output_full_ = false;
    // The interrupt controller latches a request only when a line goes from low to high, so
    // without this the next byte would raise no interrupt.
    pic_.lower(irqs::kKeyboard);
    if (trace::on(trace::Topic::Keys)) trace::print(trace::Topic::Keys, "the byte was read");
    if (!queue_empty()) next_load_ns_ = machine_.now_ns() + kByteIntervalNs;
  }
  return output_;  // an empty buffer reads as the last byte again
}

void KeyboardController::load_next() {
  next_load_ns_.reset();
  if (queue_empty()) return;
  output_ = std::exchange(queue_[next_++], 0);
  if (queue_empty()) {
    queue_.clear();
    next_ = 0;
  }
  output_full_ = true;
  pic_.raise(irqs::kKeyboard);
  if (trace::on(trace::Topic::Keys)) {
    trace::print(trace::Topic::Keys, "a byte in the output buffer, IRQ 1 raised; %zu waiting",
                 queue_.size() - next_);
  }
}

std::optional<int64_t> KeyboardController::next_event_ns() const { return next_load_ns_; }

void KeyboardController::fire(int64_t) { load_next(); }

void KeyboardController::write_system_control(uint8_t value) {
  // Counts falling edges of bit 7 only: writing 80h and then 00h adds one, writing 80h twice adds
  // none.
  if ((system_control_ & kAcknowledgeBit) && !(value & kAcknowledgeBit)) ++acknowledge_pulses_;
  system_control_ = value;
}

}  // namespace pc
