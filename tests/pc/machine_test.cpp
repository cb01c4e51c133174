/*
 * Runs a bare pc::Machine through interrupts, timed events, address checks and code lookup, with
 * fakes for the interrupt controller, the timers and the console. Requested vectors queue up in
 * FakePic, pushed by a test or by FakeTimer, and the machine takes them out through acknowledge().
 * Handlers are lambdas: a CodeSegment gives each a far address, and set_vector hangs that address
 * on an interrupt number.
 */
#include "pc/machine.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "pc/console.h"
#include "pc/errors.h"
#include "pc/layout.h"

namespace {

// One request line that a test raises by hand.
struct FakePic : pc::InterruptController {
  // Oldest first. The same vector pushed twice counts as two requests.
  std::vector<uint8_t> pending;
  bool has_request() const override { return !pending.empty(); }
  uint8_t acknowledge() override {
    // front() needs a non-empty vector, so acknowledge() may only follow a has_request() that
    // returned true.
    uint8_t n = pending.front();
    pending.erase(pending.begin());
    return n;
  }
};

struct MachineTest : ::testing::Test {
  pc::Machine m;
  // Declared after m because it is built from m.code(); members die in reverse order, so it also
  // goes before the machine does.
  pc::CodeSegment code{m.code(), pc::layout::kTestCodeSegment};
  FakePic pic;
  MachineTest() { m.set_interrupt_controller(&pic); }
};

TEST_F(MachineTest, SoftwareInterruptRunsTheCodeAtItsVectorWithIfClear) {
  bool flag_inside = true;
  m.set_vector(0x42, code.add([&](pc::Regs& r) {
    flag_inside = m.interrupt_flag();
    r.ax = 0x002A;
  }));
  pc::Regs r;
  m.intr(0x42, r);
  EXPECT_EQ(r.ax, 0x002A);
  EXPECT_FALSE(flag_inside);
  EXPECT_TRUE(m.interrupt_flag());
}

TEST_F(MachineTest, HardwareInterruptsWaitForIfAndASafePoint) {
  int runs = 0;
  m.set_vector(0x08, code.add([&](pc::Regs&) { ++runs; }));
  m.cli();
  pic.pending.push_back(0x08);
  // The value read does not matter: the access gives the machine a chance to deliver, and with IF
  // clear it must not take it.
  m.in(0x60);
  EXPECT_EQ(runs, 0);
  // Nothing touches the machine between this and the check, so sti() itself has to deliver the
  // waiting request.
  m.sti();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(m.interrupts_delivered(), 1u);
}

// A timer that requests vector `vector` every `period` ns of PC time.
struct FakeTimer : pc::TimedSource {
  FakePic& pic;
  int64_t period;
  uint8_t vector;
  // Reads period, which is declared earlier and so already set: the first event is due after one
  // full period, not at 0.
  int64_t next = period;
  FakeTimer(FakePic& p, int64_t every, uint8_t n) : pic(p), period(every), vector(n) {}
  std::optional<int64_t> next_event_ns() const override { return next; }
  void fire(int64_t) override {
    // Steps from the due time, not from the time passed in, so a period of 10 gives 10, 20, 30
    // without drift.
    next += period;
    pic.pending.push_back(vector);
  }
};

// Notes, at each wait, whether the program idles and when the other
// sources are due, and lets PC time run to the next event.
struct NotingConsole : pc::Console {
  const pc::TimedSource* timer = nullptr;
  std::vector<bool> idling;
  std::vector<std::optional<int64_t>> besides_timer;
  void wait(pc::Machine& machine, std::optional<int64_t> next_event_ns) override {
    idling.push_back(machine.idling());
    besides_timer.push_back(machine.next_event_ns_besides(timer));
    // Needs an event to be due; the test registers both timers before it idles.
    machine.advance_to(*next_event_ns);
  }
};

TEST_F(MachineTest, TheConsoleSeesWhetherTheProgramIdlesAndEachSourcesEvent) {
  FakeTimer ticks(pic, 10, 0x08), slow(pic, 25, 0x09);
  m.add_timed_source(&ticks);
  m.add_timed_source(&slow);
  NotingConsole console;
  console.timer = &ticks;
  m.set_console(&console);
  m.set_vector(0x08, code.add([](pc::Regs&) {}));
  m.set_vector(0x09, code.add([](pc::Regs&) {}));
  m.sti();
  m.idle();  // the tick at 10 ends it
  EXPECT_FALSE(m.idling());
  EXPECT_EQ(console.idling, std::vector<bool>{true});
  // With ticks (due at 10) left out, the earliest event is slow's first, at 25.
  EXPECT_EQ(console.besides_timer, std::vector<std::optional<int64_t>>{25});
  // The console and timers are locals that die before the fixture's machine, so it must let go of
  // their pointers here.
  m.set_console(nullptr);
  m.remove_timed_source(&slow);
  m.remove_timed_source(&ticks);
}

TEST_F(MachineTest, AVectorWithoutCodeIsAGuestFault) {
  pc::Regs r;
  EXPECT_THROW(m.intr(0x77, r), pc::GuestFault);
}

TEST_F(MachineTest, AccessesOutsideTheAddressSpaceAreRefused) {
  // The offset comes first: FFFF:FFF0 is linear FFFF0h + FFF0h = 10FFE0h, which must be refused,
  // not wrapped round.
  EXPECT_THROW(m.memory().span({0xFFF0, 0xFFFF}, 1), pc::GuestFault);
  EXPECT_THROW(m.memory().span_linear(pc::Memory::kSize - 2, 3), pc::GuestFault);
  EXPECT_NO_THROW(m.memory().span_linear(pc::Memory::kSize - 3, 3));
}

TEST_F(MachineTest, CodeAddressesGoAwayWithTheirOwner) {
  pc::FarPtr at;
  {
    pc::CodeSegment owner(m.code(), 0x3000);
    at = owner.add([](pc::Regs&) {});
    EXPECT_NE(m.code().find(at), nullptr);
  }
  EXPECT_EQ(m.code().find(at), nullptr);
}

}  // namespace
