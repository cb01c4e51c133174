/*
 * Runs small programs inside the emulated PC and checks the run-time facility they call: text
 * windows, colours, echoed output, run-time errors, exit procedures, and memory records. A test
 * body goes through pc.run, which turns a normal end, a halt, a run-time error or a guest fault
 * into a RunResult. Screen checks then read the text cells and the BIOS data area, which keep
 * their contents after the run. Facility coordinates count from 1 as column, row; the BIOS cursor
 * and the corner words count from 0 with the row in the high byte.
 */
#include "pc/runtime.h"

#include <gtest/gtest.h>

#include "pc_fixture.h"

namespace {

namespace rt = pc::rt;

struct RuntimeTest : PcTest {
  // Runs `body` as the program and expects it to end normally.
  void program(const std::function<void()>& body) {
    // A failed ASSERT leaves just this helper, so the checks a test makes after program() still
    // run. The result is stored first so that they can look at it.
    result = pc.run(body);
    ASSERT_EQ(result.exit_code, 0) << result.message;
  }
  // The order matters: function 12h with BL=30h picks 400 scan lines for the next mode set, mode 3
  // then applies them, and 1112h loads the 8-line font last because a mode set brings back the
  // default one. 400 / 8 gives 50 rows.
  static void use_50_rows() {
    pc::Regs r;
    r.ax = 0x1202;
    r.bx = 0x0030;
    pc::intr(0x10, r);
    r.ax = 0x0003;
    pc::intr(0x10, r);
    r.ax = 0x1112;
    r.bx = 0;
    pc::intr(0x10, r);
  }
  pc::RunResult result;
};

TEST_F(RuntimeTest, WindowIsAcceptedOnlyInsideTheScreen) {
  struct Case {
    int x1, y1, x2, y2;
    bool accepted;
  };
  const Case cases[] = {
      {1, 1, 80, 50, true},  {23, 23, 56, 28, true}, {5, 7, 5, 7, true},
      {0, 1, 80, 50, false}, {1, 0, 80, 50, false},  {1, 1, 81, 50, false},
      {1, 1, 80, 51, false}, {10, 1, 9, 5, false},   {1, 10, 5, 9, false},
  };
  program([&] {
    use_50_rows();
    for (const Case& c : cases) {
      // Every case starts from the same window and cursor, so a refused call can be told from an
      // accepted one. The window 2,3 to 40,20 gives corners 0201h and 1327h; position 4,5 inside
      // it is column 4, row 6 counted from 0, hence 0604h.
      rt::window(2, 3, 40, 20);
      rt::position(4, 5);
      rt::window(c.x1, c.y1, c.x2, c.y2);
      auto corners = rt::window_corners();
      pc::Regs r;
      r.ax = 0x0300;
      pc::intr(0x10, r);
      if (c.accepted) {
        EXPECT_EQ(corners.min, (c.y1 - 1) << 8 | (c.x1 - 1)) << c.x1 << "," << c.y1;
        EXPECT_EQ(corners.max, (c.y2 - 1) << 8 | (c.x2 - 1));
        EXPECT_EQ(r.dx, corners.min) << "the cursor goes to the top-left cell";
      } else {
        EXPECT_EQ(corners.min, 0x0201) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
        EXPECT_EQ(corners.max, 0x1327);
        EXPECT_EQ(r.dx, 0x0604) << "the cursor stays";
      }
    }
  });
}

TEST_F(RuntimeTest, TheRowLimitFollowsTheTextMode) {
  program([&] {
    // Row 26 is refused at 25 rows, so the corners still show the full boot screen: row 24 (18h),
    // column 79 (4Fh). With 50 rows the last row is 49 (31h).
    rt::window(1, 1, 80, 26);
    EXPECT_EQ(rt::window_corners().max, 0x184F) << "25 rows at boot";
    use_50_rows();
    rt::window(1, 1, 80, 50);
    EXPECT_EQ(rt::window_corners().max, 0x314F);
  });
}

TEST_F(RuntimeTest, WritesWrapAtTheRightEdgeAndScrollInTheCurrentAttribute) {
  program([&] {
    rt::window(1, 1, 80, 25);
    rt::set_background(0);
    rt::set_foreground(7);
    rt::clear();
    rt::write("left-out");
    rt::window(11, 5, 15, 6);  // 5 columns, 2 rows
    // ABCDE fills the first row and FGHI four cells of the second, which leaves exactly one cell
    // before the scroll.
    rt::write("ABCDEFGHI");
    rt::set_foreground(14);
    rt::set_background(1);
    rt::write("JKL");  // J fills the last cell; the wrap scrolls
  });
  EXPECT_EQ(row_text(4, 10, 5), "FGHIJ");
  EXPECT_EQ(row_text(5, 10, 5), "KL   ");
  // attribute_at takes the column first, row_text the row. Column 12 is the first cell after KL,
  // so its 1Eh (background 1, foreground 14) can come only from the scroll's blank line and not
  // from a written character.
  EXPECT_EQ(attribute_at(12, 5), 0x1E) << "the new line is blank in the current attribute";
  EXPECT_EQ(attribute_at(10, 4), 0x07) << "scrolled cells keep their attribute";
  EXPECT_EQ(row_text(0, 0, 8), "left-out") << "nothing outside the window moves";
  EXPECT_EQ(row_text(4, 9, 1), " ");
  EXPECT_EQ(row_text(4, 15, 1), " ");
  EXPECT_EQ(mem().read16(pc::bda::cursor_of_page(0)), 0x050C) << "cursor after L";
}

TEST_F(RuntimeTest, LineEndIsCarriageReturnAndLineFeedWithScroll) {
  program([&] {
    rt::window(3, 2, 10, 3);
    rt::clear();
    rt::write("one");
    rt::line_end();
    rt::write("two");
    rt::line_end();  // on the last line: scrolls
    rt::write("3");
  });
  // The scroll has pushed "one" out at the top of the two-row window.
  EXPECT_EQ(row_text(1, 2, 8), "two     ");
  EXPECT_EQ(row_text(2, 2, 8), "3       ");
}

TEST_F(RuntimeTest, PositionIsIgnoredOutsideTheWindow) {
  program([&] {
    rt::window(10, 10, 19, 14);  // 10 x 5
    const int outside[][2] = {{0, 1}, {1, 0}, {11, 1}, {1, 6}, {0, 0}};
    rt::position(3, 2);
    // A refused position leaves the cursor where the last character put it, so the five x's run on
    // from column 3 to column 7 of the window's second row.
    for (auto [x, y] : outside) {
      rt::position(x, y);
      rt::write_char('x');
    }
    rt::position(9, 5);
    rt::write_char('E');
  });
  EXPECT_EQ(row_text(10, 9, 10), "  xxxxx   ");
  EXPECT_EQ(row_text(13, 17, 1), "E");
}

TEST_F(RuntimeTest, ColourRules) {
  struct Case {
    uint8_t foreground, background, attribute;
  };
  // A foreground of 16 or more sets the blink bit and keeps its low four bits; a background keeps
  // its low three bits and leaves blink alone. So 20 and 9 give 80h + 10h + 4 = 94h.
  const Case cases[] = {
      {15, 0, 0x0F}, {15, 4, 0x4F}, {20, 9, 0x94}, {16, 0, 0x80}, {31, 7, 0xFF}, {0, 15, 0x70},
  };
  program([&] {
    for (const Case& c : cases) {
      rt::set_foreground(c.foreground);
      rt::set_background(c.background);
      EXPECT_EQ(rt::attribute(), c.attribute) << int(c.foreground) << "," << int(c.background);
    }
    rt::set_foreground(20);
    rt::set_foreground(3);
    EXPECT_EQ(rt::attribute() & 0x80, 0) << "a plain foreground clears the blink bit";
  });
}

TEST_F(RuntimeTest, TheBiosCursorIsTheFacilitysCursor) {
  program([&] {
    rt::window(1, 1, 80, 25);
    pc::Regs r;
    r.ax = 0x0200;
    r.dx = 0x0744;  // row 7, column 68
    pc::intr(0x10, r);
    rt::write("[x]");
    r.ax = 0x0300;
    pc::intr(0x10, r);
    EXPECT_EQ(r.dx, 0x0747);
  });
  EXPECT_EQ(row_text(7, 68, 3), "[x]");
}

TEST_F(RuntimeTest, EchoedOutputIsCollectedAsUtf8Lines) {
  program([&] {
    rt::write("hidden");
    rt::line_end();
    {
      rt::OutputEcho echo;
      rt::write("error: ");
      rt::write_char(0xC9);
      rt::line_end();
      // The explicit length keeps the zero byte, which a view made from the bare literal would
      // drop. No line end follows, yet the text is still collected as a line once the echo is
      // over.
      rt::write(std::string_view("open\0", 5));  // a file name with its closing NUL
    }
    rt::write("hidden too");
  });
  EXPECT_EQ(result.echoed_lines, (std::vector<std::string>{"error: \u2554", "open "}))
      << "byte 0 shows blank, as on the screen";
}

TEST_F(RuntimeTest, FatalRunTimeErrorWritesItsMessageAndEndsTheRun) {
  bool after = false;
  auto r = pc.run([&] {
    rt::window(1, 1, 80, 25);
    rt::clear();
    rt::OutputEcho echo;
    rt::write("before");
    rt::line_end();
    // The address is given as offset, then segment, but printed as segment:offset. The call must
    // not return, which `after` checks.
    rt::run_error(203, {0x00AB, 0x1234});
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(r.exit_code, 203);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.echoed_lines, (std::vector<std::string>{"before", "Runtime error 203 at 1234:00AB."}))
      << "recorded once, also under an echo";
  EXPECT_EQ(row_text(1, 0, 32), "Runtime error 203 at 1234:00AB. ");
  EXPECT_EQ(mem().read16(pc::bda::cursor_of_page(0)), 0x0200) << "followed by a line end";
}

TEST_F(RuntimeTest, ExhaustedHeapIsRunTimeError203AtTheCaller) {
  auto r = pc.run([] {
    // The loop has no exit of its own: the run ends when 60000 more bytes cannot be had. The error
    // names the address passed in, not one inside get_mem.
    for (;;) rt::get_mem(60000, {0x0010, pc::layout::kProgramCodeSegment});
  });
  EXPECT_EQ(r.exit_code, 203);
  EXPECT_EQ(r.echoed_lines, std::vector<std::string>{"Runtime error 203 at 0200:0010."});
}

TEST_F(RuntimeTest, GuestFaultEndsTheRunWithExit70) {
  // FFFF:FFFF is linear address 10FFEFh, beyond the first megabyte. The fault must come back as a
  // result and not escape from pc.run.
  auto r = pc.run([] { pc::mem().read8({0xFFFF, 0xFFFF}); });
  EXPECT_EQ(r.exit_code, 70);
  EXPECT_EQ(r.message.rfind("guest fault: ", 0), 0u) << r.message;
}

// Captureless functions are registered as exit procedures, so the order they run in is kept in a
// global, which the test clears first.
std::vector<int> exit_order;
void first_exit() { exit_order.push_back(1); }
void second_exit() {
  exit_order.push_back(2);
  rt::halt(9);
}

TEST_F(RuntimeTest, ExitProceduresRunInReverseOrderHoweverTheProgramEnds) {
  exit_order.clear();
  auto r = pc.run([] {
    rt::at_exit(first_exit);
    rt::at_exit(second_exit);
    pc::Regs regs;
    // DOS function 4Ch asks for exit code 5. second_exit was registered last and runs first; its
    // halt replaces the 5 with 9, and first_exit still runs after it.
    regs.ax = 0x4C05;
    pc::intr(0x21, regs);
  });
  EXPECT_EQ(exit_order, (std::vector<int>{2, 1}));
  EXPECT_EQ(r.exit_code, 9) << "a halt inside an exit procedure sets the code";
}

void routine_a(pc::Regs& r) { r.ax = 0xA; }
void routine_b(pc::Regs& r) { r.ax = 0xB; }

TEST_F(RuntimeTest, CodeDataAndStackRecords) {
  program([&] {
    pc::FarPtr a = rt::code_address(routine_a);
    EXPECT_EQ(a.seg, pc::layout::kProgramCodeSegment);
    // Asking twice for one routine must give one address, so that a saved vector can be compared
    // with it.
    EXPECT_EQ(rt::code_address(routine_a), a);
    EXPECT_NE(rt::code_address(routine_b), a);
    rt::set_int_vec(0x60, a);
    EXPECT_EQ(rt::get_int_vec(0x60), a);
    pc::Regs r;
    pc::intr(0x60, r);
    EXPECT_EQ(r.ax, 0xA);

    pc::FarPtr d1 = rt::data(6), d2 = rt::data(2);
    EXPECT_EQ(d1.seg, pc::layout::kProgramDataSegment);
    // Data blocks are handed out one after the other, with no gap after the first 6 bytes.
    EXPECT_EQ(d2.linear(), d1.linear() + 6);
    EXPECT_EQ(pc::mem().read32(d1), 0u);

    rt::StackRecord outer(100);
    pc::FarPtr inner_at;
    {
      rt::StackRecord inner(50);
      inner_at = inner.ptr();
      // The stack grows downwards: a newer record ends where the older one begins.
      EXPECT_EQ(inner.ptr().linear() + 50, outer.ptr().linear());
    }
    rt::StackRecord again(50);
    EXPECT_EQ(again.ptr(), inner_at) << "records are released last in, first out";
  });
}

TEST_F(RuntimeTest, StackOverflowIsRunTimeError202) {
  auto r = pc.run([] {
    rt::StackRecord big(8000);
    rt::StackRecord too_much(200);
  });
  EXPECT_EQ(r.exit_code, 202);
}

// A request that is pending again at every safe point, but not twice at one.
struct PendingAtEverySafePoint : pc::InterruptController {
  // Mutable because the const has_request flips it. A safe point that asks again after a delivery
  // hears no, while a second safe point in the same operation would hear yes and bring the count
  // to 2.
  mutable bool armed = true;
  bool has_request() const override {
    bool now = armed;
    armed = !armed;
    return now;
  }
  uint8_t acknowledge() override { return 0x0D; }
};

TEST_F(RuntimeTest, EveryFacilityOperationIsOneSafePoint) {
  PendingAtEverySafePoint always;
  int deliveries = 0;
  m().set_vector(0x0D, code.add([&](pc::Regs&) { ++deliveries; }));
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"window", [] { rt::window(1, 1, 80, 25); }},
      {"clear", [] { rt::clear(); }},
      {"position", [] { rt::position(2, 2); }},
      {"write", [] { rt::write("a whole line of text that wraps past the edge of the window"); }},
      {"write_char", [] { rt::write_char('x'); }},
      {"line_end", [] { rt::line_end(); }},
      {"set_foreground", [] { rt::set_foreground(3); }},
      {"set_background", [] { rt::set_background(3); }},
      {"window_corners", [] { rt::window_corners(); }},
  };
  program([&] {
    rt::window(1, 1, 20, 3);
    m().set_interrupt_controller(&always);
    for (const auto& [name, operation] : operations) {
      // Rearmed for each operation, since the one before may have left the flag either way.
      always.armed = true;
      deliveries = 0;
      operation();
      EXPECT_EQ(deliveries, 1) << name;
    }
    // The machine outlives the local `always`, so the real controller must go back before the test
    // returns.
    m().set_interrupt_controller(&pc.pic());
  });
}

}  // namespace
