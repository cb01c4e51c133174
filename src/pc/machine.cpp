/*
 * Runs the emulated CPU's side of the PC: it calls handlers through the interrupt vectors, routes
 * port accesses to devices and moves time on. Port accesses, software interrupts, waits and sti
 * all pass through a safe point, which in real time first fires due sources and redraws, then lets
 * pending requests in. Timed sources raise requests, the interrupt controller turns them into
 * vector numbers, and the handler found in the code map runs as a nested C++ call. In virtual time
 * the clock stands still until something advances it, so sources fire from there instead.
 */
#include "pc/machine.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "pc/bios_data.h"
#include "pc/errors.h"
#include "pc/layout.h"
#include "pc/ports.h"
#include "pc/trace.h"

namespace pc {

namespace {
// Key bytes are masked, so that what is typed, a password for instance, stays out of the trace.
void trace_port(const char* direction, uint16_t port, uint8_t value) {
  if (port == ports::kKeyboardData) {
    trace::print(trace::Topic::Ports, "%s %04Xh (a key byte)", direction, port);
  } else {
    trace::print(trace::Topic::Ports, "%s %04Xh %02Xh", direction, port, value);
  }
}

std::string code_address_text(FarPtr at) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", at.seg, at.ofs);
  return text;
}
}  // namespace

Machine::Machine(TimeMode time_mode)
    : time_mode_(time_mode),
      ports_(ports::kDecodedCount),
      boot_(std::chrono::steady_clock::now()) {}

void Machine::sti() {
  interrupt_flag_ = true;
  safe_point();
}

void Machine::intr(uint8_t n, Regs& regs) {
  safe_point();
  if (trace::on(trace::Topic::Int)) {
    trace::print(trace::Topic::Int,
                 "INT %02Xh AX=%04X BX=%04X CX=%04X DX=%04X SI=%04X DI=%04X DS=%04X ES=%04X", n,
                 regs.ax, regs.bx, regs.cx, regs.dx, regs.si, regs.di, regs.ds, regs.es);
  }
  enter_interrupt(n, regs);
}

// Shared by software and hardware interrupts. Both refusals come before the flag and the depth
// change, so a throw there leaves nothing to undo.
void Machine::enter_interrupt(uint8_t n, Regs& regs) {
  FarPtr at = vector(n);
  const Handler* handler = code_.find(at);
  if (!handler) {
    char what[80];
    std::snprintf(what, sizeof what, "interrupt %02Xh jumps to %s, where there is no code", n,
                  code_address_text(at).c_str());
    throw GuestFault(what);
  }
  if (nesting_ >= kMaxInterruptNesting) throw GuestFault("interrupts nested too deep");
  bool saved_flag = interrupt_flag_;
  interrupt_flag_ = false;
  ++nesting_;
  // A destructor does the restoring because handlers may leave by exception; otherwise the depth
  // would stay raised and interrupts would stay off.
  struct Return {  // the interrupt return, also when the handler ends the run
    Machine& m;
    bool flag;
    ~Return() {
      --m.nesting_;
      m.interrupt_flag_ = flag;
    }
  } iret{*this, saved_flag};
  Handler run = *handler;  // the handler may replace its own vector entry
  run(regs);
}

void Machine::safe_point() {
  if (time_mode_ == TimeMode::Real) {
    fire_due_events();
    present_if_due();
  }
  deliver_pending();
}

void Machine::deliver_pending() {
  // The flag is tested again on each round: entering a handler clears it and the return sets it
  // again, so waiting requests run one after another. With the flag clear they stay in the
  // controller.
  while (interrupt_flag_ && pic_ && pic_->has_request()) {
    uint8_t n = pic_->acknowledge();
    if (trace::on(trace::Topic::Int))
      trace::print(trace::Topic::Int, "hardware interrupt %02Xh", n);
    // The handler gets registers of its own, so it cannot disturb those of the interrupted
    // program.
    Regs regs;
    ++delivered_;
    enter_interrupt(n, regs);
  }
}

void Machine::idle() {
  if (!interrupt_flag_) throw GuestFault("the CPU waits with interrupts disabled and would hang");
  // Taken before the first safe point, so a request already pending ends the wait at once. Only
  // hardware interrupts raise this count; a software INT does not.
  uint64_t before = delivered_;
  for (;;) {
    safe_point();
    if (delivered_ != before) return;
    if (!console_) {
      auto next = next_event_ns();
      if (!next) throw GuestFault("the CPU waits, but nothing can ever interrupt it");
      if (time_mode_ == TimeMode::Virtual) {
        advance_to(*next);
      } else {
        std::this_thread::sleep_until(host_time(*next));
      }
      continue;
    }
    {
      struct Idling {  // also when the console ends the run
        bool& flag;
        explicit Idling(bool& f) : flag(f) { flag = true; }
        ~Idling() { flag = false; }
      } idling{idling_};
      console_->wait(*this, next_event_ns());
    }
    if (time_mode_ == TimeMode::Real) fire_due_events();
  }
}

void Machine::sleep_ns(int64_t duration_ns) {
  int64_t target = now_ns() + duration_ns;
  for (;;) {
    safe_point();
    int64_t now = now_ns();
    if (now >= target) return;
    // Sleeps in stages, so that events on the way fire on time: with a target of 5 ms and a timer
    // due at 2 ms, the first stage ends at 2 ms and the next round goes on from there.
    int64_t until = std::min(target, next_event_ns().value_or(target));
    if (time_mode_ == TimeMode::Virtual) {
      advance_to(until);
    } else if (console_) {
      console_->wait(*this, until);
    } else {
      std::this_thread::sleep_until(host_time(until));
    }
  }
}

uint8_t Machine::in(uint16_t port) {
  safe_point();
  uint8_t value = 0xFF;  // an undecoded port floats high
  if (port < ports_.size() && ports_[port].in) {
    value = ports_[port].in();
  } else {
    trace::unmodelled("reads of port %04Xh (they give FFh)", port);
  }
  if (trace::on(trace::Topic::Ports)) trace_port("in", port, value);
  return value;
}

// The safe point precedes the write, so an interrupt that the write raises is not delivered here
// but left to a later safe point.
void Machine::out(uint16_t port, uint8_t value) {
  safe_point();
  if (trace::on(trace::Topic::Ports)) trace_port("out", port, value);
  if (port < ports_.size() && ports_[port].out) {
    ports_[port].out(value);
  } else {
    trace::unmodelled("writes to port %04Xh (they are dropped)", port);
  }
}

void Machine::map_port(uint16_t port, Port handlers) {
  // Mapping outside the range throws, while unmapping there is ignored.
  if (port >= ports_.size()) throw std::out_of_range("port outside the decoded range");
  ports_[port] = std::move(handlers);
}

void Machine::unmap_port(uint16_t port) {
  if (port < ports_.size()) ports_[port] = Port{};
}

void Machine::add_timed_source(TimedSource* source) { timed_.push_back(source); }

void Machine::remove_timed_source(TimedSource* source) {
  timed_.erase(std::remove(timed_.begin(), timed_.end(), source), timed_.end());
}

Screen Machine::screen() {
  Screen s;
  s.mode = video_.mode;
  s.columns = bda::kTextColumns;
  s.rows = video_.text_rows;
  // Two bytes per cell: 80 columns by 25 rows would make 4000 bytes.
  s.cells = memory_.span({0, layout::kTextSegment}, uint32_t(s.columns * s.rows * 2));
  s.cursor_column = memory_.read8(bda::cursor_column_of_page(0));
  s.cursor_row = memory_.read8(bda::cursor_row_of_page(0));
  s.cursor_start = video_.cursor_start;
  s.cursor_end = video_.cursor_end;
  if (video_.mode == Screen::Mode::Graphics && video_.framebuffer) {
    s.width = video_.width;
    s.height = video_.height;
    s.bytes_per_line = video_.bytes_per_line;
    s.pixels = video_.framebuffer();
  }
  return s;
}

int64_t Machine::now_ns() const {
  if (time_mode_ == TimeMode::Virtual) return virtual_now_ns_;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              boot_)
      .count();
}

std::optional<int64_t> Machine::next_event_ns() const { return next_event_ns_besides(nullptr); }

std::optional<int64_t> Machine::next_event_ns_besides(const TimedSource* left_out) const {
  std::optional<int64_t> next;
  for (const TimedSource* source : timed_) {
    if (source == left_out) continue;
    auto t = source->next_event_ns();
    if (t && (!next || *t < *next)) next = t;
  }
  return next;
}

void Machine::fire_due_events() {
  int64_t now = now_ns();
  // Each source fires once per call at most, so a host that fell behind
  // catches up without a burst (the controller latches one request anyway).
  for (TimedSource* source : std::vector<TimedSource*>(timed_)) {
    auto t = source->next_event_ns();
    if (t && *t <= now) source->fire(now);
  }
}

// Stops at each event up to and including `ns`, so handlers see the clock at the event's time and
// not at the final one. A source due every 10 ms, advanced from 0 to 25, fires at 10 and 20 before
// the clock settles on 25. The loop ends only because a source's next event lies after the time it
// fired at.
void Machine::advance_to(int64_t ns) {
  if (time_mode_ != TimeMode::Virtual) return;
  for (;;) {
    auto next = next_event_ns();
    if (!next || *next > ns) break;
    // An overdue event must not turn the clock back.
    virtual_now_ns_ = std::max(virtual_now_ns_, *next);
    // Walks a copy, since a source may add or remove sources while it fires, which would
    // invalidate iterators into the list.
    for (TimedSource* source : std::vector<TimedSource*>(timed_)) {
      auto t = source->next_event_ns();
      if (t && *t <= virtual_now_ns_) source->fire(virtual_now_ns_);
    }
    deliver_pending();
  }
  // A handler that itself let time pass may have taken the clock beyond `ns` already.
  virtual_now_ns_ = std::max(virtual_now_ns_, ns);
}

std::chrono::steady_clock::time_point Machine::host_time(int64_t ns) const {
  return boot_ + std::chrono::nanoseconds(ns);
}

void Machine::present_if_due() {
  if (!console_) return;
  int64_t now = now_ns();
  // Limits redrawing to one frame per 16 ms, however often safe points come.
  if (now - last_present_ns_ < kFrameIntervalNs) return;
  last_present_ns_ = now;
  console_->present(screen());
}

}  // namespace pc
