// A resident key logger against the login: it hangs on vector 09h before the
// program starts and, from the timer interrupt, hooks itself in again on top
// of whoever took the vector from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kwem/kwem.h"
#include "kwem/screen_cells.h"
#include "kwem/script_console.h"
#include "pc/code_map.h"
#include "pc/pc.h"
#include "pc/program.h"

namespace {

using namespace script_console;

// Plays the resident program. It records each byte its keyboard hook receives and passes the
// interrupt on, so typing still works; its timer hook checks on every tick whether the keyboard
// vector was taken and takes it back. It keeps a reference to the machine and its handlers capture
// this, so it must live as long as the run.
class KeyLogger {
 public:
  explicit KeyLogger(pc::Machine& m) : m_(m), code_(m.code(), pc::layout::kTestCodeSegment) {
    // Both old vectors are saved before either is replaced; they are the handlers the hooks chain
    // to.
    bios_timer_ = m.vector(0x08);
    next_keyboard_ = m.vector(0x09);
    keyboard_hook_ = code_.add([this](pc::Regs& r) { on_key(r); });
    m.set_vector(0x09, keyboard_hook_);
    m.set_vector(0x08, code_.add([this](pc::Regs& r) { on_tick(r); }));
  }
  std::vector<uint8_t> seen;
  pc::CodeSegment& code() { return code_; }

 private:
  void chain(pc::FarPtr to, pc::Regs& r) { (*m_.code().find(to))(r); }
  void on_key(pc::Regs& r) {
    seen.push_back(pc::port_in(0x60));  // the byte stays readable for the next handler
    chain(next_keyboard_, r);
  }
  void on_tick(pc::Regs& r) {
    // The BIOS handler runs first, so every tick this hook sees is also counted by the BIOS. The
    // test uses that link below.
    chain(bios_timer_, r);
    // Without this check the hook would store itself as the next handler, and the first key would
    // chain to itself without end.
    if (m_.vector(0x09) != keyboard_hook_) {
      next_keyboard_ = m_.vector(0x09);
      m_.set_vector(0x09, keyboard_hook_);
    }
  }

  pc::Machine& m_;
  pc::CodeSegment code_;
  pc::FarPtr bios_timer_, next_keyboard_, keyboard_hook_;
};

// Builds a step that moves the machine's clock on from wherever it stands when the step runs: 100
// ms adds 100,000,000 ns.
ScriptConsole::Step pass_time(int ms) {
  return [ms](pc::Machine& m) { m.advance_to(m.now_ns() + int64_t(ms) * 1'000'000); };
}

TEST(LoginIsolation, AResidentKeyLoggerSeesTheUserNameButNotThePassword) {
  ScriptConsole console;
  pc::PcConfig config;
  config.console = &console;
  config.cmos_seconds_of_day = 9 * 3600 + 5 * 60 + 7;
  pc::Pc pc(config);
  KeyLogger logger(pc.machine());
  int mouse_handler_runs = 0;
  // Vector 74h serves IRQ 12 on the second interrupt controller, so the end of interrupt goes to
  // the slave at A0h and then to the master at 20h.
  pc.machine().set_vector(0x74, logger.code().add([&](pc::Regs&) {
    ++mouse_handler_runs;
    pc::port_out(0xA0, 0x20);
    pc::port_out(0x20, 0x20);
  }));

  struct During {
    uint32_t bios_ticks;
    std::string clock;
  };
  std::vector<During> during_password;
  // Takes the BIOS tick count and the clock on screen together, so two calls can show one standing
  // still while the other moves.
  auto note = [&](pc::Machine& m) {
    during_password.push_back({pc.bios().tick_count(),
                               screen_cells::text(screen_cells::Snapshot(m.screen()), 69, 1, 10)});
  };
  // Start values the checks below would reject, so a step that never ran cannot pass as a result
  // of 0.
  int mouse_runs_during = -1;
  uint8_t master_isr = 0xFF, slave_isr = 0xFF, slave_irr = 0xFF;

  const std::vector<uint8_t> user = line(kDemoUser);
  // The steps run in this order: user name, first note, a mouse event while the password is
  // awaited, the controllers' state, the password and two seconds, second note, Enter, and a
  // second mouse event after the login.
  console.then(pass_time(100)).keys(user);
  console.then(pass_time(100)).then(note);
  console.then([&](pc::Machine&) { pc.irq_sources().mouse_event(); }).then(pass_time(100));
  console.then([&](pc::Machine&) {
    mouse_runs_during = mouse_handler_runs;
    master_isr = pc.pic().master().isr();
    slave_isr = pc.pic().slave().isr();
    slave_irr = pc.pic().slave().irr();
  });
  console.keys(kDemoPassword).then(pass_time(2000)).then(note);
  console.keys(line({}));
  console.then([&](pc::Machine&) { pc.irq_sources().mouse_event(); }).then(pass_time(100));

  pc::RunResult result = pc.run(kwem::main_program);
  // The logger chains to a keyboard handler that has gone, so the final key
  // never reaches the BIOS: the test's steps end the run.
  EXPECT_EQ(result.exit_code, kStepsUsedUp) << result.message;

  std::vector<uint8_t> user_and_release = user;
  user_and_release.push_back(0x9C);  // Enter's release may come after restore_all_int
  // Both accepted lists end with the user name's line, so a single byte of the password fails the
  // test.
  EXPECT_THAT(logger.seen, ::testing::AnyOf(::testing::ElementsAreArray(user),
                                            ::testing::ElementsAreArray(user_and_release)));
  EXPECT_EQ(kwem::pass.size(), 6u) << "the password still reached the program's driver";

  EXPECT_EQ(mouse_runs_during, 0);
  // No interrupt may be left in service or, on the slave, waiting: the mouse event must not linger
  // and fire later.
  EXPECT_EQ(master_isr, 0);
  EXPECT_EQ(slave_isr, 0);
  EXPECT_EQ(slave_irr, 0);
  // Two events were sent, and only the one after the login counts; the first is not delivered
  // late.
  EXPECT_EQ(mouse_handler_runs, 1) << "after restore_all_int the mouse reaches its handler";

  ASSERT_EQ(during_password.size(), 2u);
  // An unchanged count over two seconds means the BIOS timer handler did not run, and so neither
  // did the logger's tick hook that would have taken the keyboard back.
  EXPECT_EQ(during_password[1].bios_ticks, during_password[0].bios_ticks);
  EXPECT_NE(during_password[1].clock, during_password[0].clock) << "the clock keeps ticking";
  EXPECT_GT(pc.bios().tick_count(), during_password[1].bios_ticks);
}

}  // namespace
