/*
 * Checks the lines that the PC's trace prints, by working the booted PC through ports and
 * interrupts while a Redirect collects the output in lines. Two kinds of line are covered: reports
 * of things the PC does not model, which come even with an empty topic list, and trace lines,
 * which come for the topics named. Each test holds its Redirect in a local while it acts.
 */
#include "pc/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "pc_fixture.h"

namespace {

struct TraceTest : PcTest {
  std::vector<std::string> lines;
  pc::trace::Redirect capture(std::string_view topics) {
    // The callback keeps this, so the Redirect must not outlive the fixture.
    return pc::trace::Redirect(topics, [this](std::string_view line) { lines.emplace_back(line); });
  }
  void int21(uint16_t ax) {
    pc::Regs r;
    // AH picks the DOS function and AL its argument: 3508h is function 35h with AL=08h.
    r.ax = ax;
    m().intr(0x21, r);
  }
};

struct Gap {
  const char* name;
  std::function<void(TraceTest&)> act;
  const char* report;
};

// GoogleTest finds this by the argument's type and uses it to show the parameter; otherwise it
// would fall back to dumping the struct's bytes.
void PrintTo(const Gap& gap, std::ostream* out) { *out << gap.name; }

class GapTest : public TraceTest, public ::testing::WithParamInterface<Gap> {};

// Each gap is reported on its first use only, and without any trace topic.
TEST_P(GapTest, IsReportedOnceWithoutTracing) {
  auto redirect = capture("");
  GetParam().act(*this);
  // The repeat must add no line, so the count below stays at one.
  GetParam().act(*this);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string("tovrek: the PC does not model ") + GetParam().report);
}

// The name also becomes the test's suffix, so it must be unique and made of letters, digits and
// underscores. The command bytes are chosen by their bits: B6h to port 43h has 10 on top, which
// selects channel 2, while E2h has 11, the read-back command. For the 8259A, bits 4-3 tell the
// command words apart: A0h has 00 (OCW2) and 0Ch has 01 (OCW3) with the poll bit, bit 2, set.
INSTANTIATE_TEST_SUITE_P(
    Cases, GapTest,
    ::testing::Values(Gap{"unknown_port_read", [](TraceTest& t) { t.m().in(0x378); },
                          "reads of port 0378h (they give FFh)"},
                      Gap{"unknown_port_write", [](TraceTest& t) { t.m().out(0x378, 1); },
                          "writes to port 0378h (they are dropped)"},
                      Gap{"keyboard_controller_command",
                          [](TraceTest& t) { t.m().out(0x64, 0xAD); },
                          "writes to port 0064h (they are dropped)"},
                      Gap{"pic_rotation", [](TraceTest& t) { t.m().out(0x20, 0xA0); },
                          "the 8259A's priority rotation (OCW2 A0h)"},
                      Gap{"pic_poll", [](TraceTest& t) { t.m().out(0xA0, 0x0C); },
                          "the 8259A's poll command (OCW3 0Ch)"},
                      Gap{"pit_channel_2", [](TraceTest& t) { t.m().out(0x43, 0xB6); },
                          "PIT channel 2 (it is wired to nothing)"},
                      Gap{"pit_channel_1_data", [](TraceTest& t) { t.m().in(0x41); },
                          "PIT channel 1 (it is wired to nothing)"},
                      Gap{"pit_read_back", [](TraceTest& t) { t.m().out(0x43, 0xE2); },
                          "the PIT's read-back command (E2h)"},
                      Gap{"dos_function", [](TraceTest& t) { t.int21(0x3000); },
                          "DOS function 30h (it fails as an invalid function)"},
                      Gap{"video_function", [](TraceTest& t) { t.int10(0x0E41); },
                          "video BIOS function 0Eh (AL=41h BL=00h; it does nothing)"},
                      Gap{"video_mode", [](TraceTest& t) { t.int10(0x0013); },
                          "video mode 13h (the mode stays as it is)"}),
    [](const ::testing::TestParamInfo<Gap>& info) { return std::string(info.param.name); });

TEST_F(TraceTest, DifferentGapsAreEachReported) {
  auto redirect = capture("");
  m().in(0x378);
  // Reports are told apart by port number, not just by kind, so 378h and 379h give a line each and
  // the second read of 378h gives none.
  m().in(0x379);
  m().in(0x378);
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(TraceTest, PrintsOnlyTheTopicsNamedAndSaysWhichEachLineIs) {
  // The space after the comma is part of the test: the topic behind it must still be recognised.
  auto redirect = capture("ports, dos");
  m().out(0x70, 0x0C);
  int21(0x3508);
  pc::Regs shift_flags;
  shift_flags.ax = 0x0200;
  // Neither topic covers this call, so it must be absent from the two lines expected below.
  m().intr(0x16, shift_flags);
  char dos[128];
  // Function 35h returns the vector in ES:BX, so the expected line is built from the address the
  // machine holds for vector 08h.
  std::snprintf(dos, sizeof dos,
                "tovrek trace dos: function 35h AL=08h BX=0000 CX=0000 DS:DX=0000:0000: done, "
                "AX=3508 BX=%04X ES=%04X",
                m().vector(0x08).ofs, m().vector(0x08).seg);
  EXPECT_EQ(lines, (std::vector<std::string>{"tovrek trace ports: out 0070h 0Ch", dos}));
}

TEST_F(TraceTest, KeyBytesNeverShow) {
  auto redirect = capture("ports,keys");
  pc.kbc().send(0x9E);
  m().in(0x60);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    // Upper case, as the trace writes its hex digits.
    EXPECT_EQ(line.find("9E"), std::string::npos) << line;
    EXPECT_TRUE(line.starts_with("tovrek trace ports: ") || line.starts_with("tovrek trace keys: "))
        << line;
  }
  // The read is still traced, with words in place of the value.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "tovrek trace ports: in 0060h (a key byte)"),
            lines.end());
}

TEST_F(TraceTest, ANameThatIsNoTopicIsSaid) {
  auto redirect = capture("ports,disk");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "tovrek: TOVREK_TRACE names no topic 'disk'; the topics are ports, int, dos, vesa, "
            "inflate, keys, terminal");
  // The unknown name does not spoil the rest of the list: ports is on, and a topic not named stays
  // off.
  EXPECT_TRUE(pc::trace::on(pc::trace::Topic::Ports));
  EXPECT_FALSE(pc::trace::on(pc::trace::Topic::Int));
}

}  // namespace
