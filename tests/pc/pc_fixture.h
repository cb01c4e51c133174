#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pc/errors.h"
#include "pc/layout.h"
#include "pc/pc.h"
#include "pc/program.h"

// A booted PC in virtual time with the program's side bound to it, and a code
// segment for handlers that a test hangs on vectors.
struct PcTest : ::testing::Test {
  explicit PcTest(pc::PcConfig config = {}) : pc(with_time(config)) {
    pc::bind_program(&pc.machine());
  }
  ~PcTest() override { pc::bind_program(nullptr); }

  static pc::PcConfig with_time(pc::PcConfig config) {
    if (!config.cmos_seconds_of_day) config.cmos_seconds_of_day = 9 * 3600 + 5 * 60 + 7;
    return config;
  }

  pc::Machine& m() { return pc.machine(); }
  pc::Memory& mem() { return pc.machine().memory(); }

  // The characters of screen row `row` (0-based), columns [from, from + n).
  std::string row_text(int row, int from = 0, int n = 80) {
    std::string text;
    for (int column = from; column < from + n; ++column) {
      text += char(mem().read8({uint16_t((row * 80 + column) * 2), pc::layout::kTextSegment}));
    }
    return text;
  }
  uint8_t attribute_at(int column, int row) {
    return mem().read8({uint16_t((row * 80 + column) * 2 + 1), pc::layout::kTextSegment});
  }
  uint16_t int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    m().intr(0x10, r);
    last = r;
    return r.ax;
  }
  // A handler on vector `n` that counts its runs and sends EOIs as the
  // hardware interrupt's handler must.
  int* count_on_vector(uint8_t n, bool slave = false) {
    int* runs = &counters[n];
    m().set_vector(n, code.add([this, runs, slave](pc::Regs&) {
      ++*runs;
      if (slave) m().out(0xA0, 0x20);
      m().out(0x20, 0x20);
    }));
    return runs;
  }
  pc::Pc pc;
  pc::CodeSegment code{pc.machine().code(), pc::layout::kTestCodeSegment};
  pc::Regs last;
  int counters[256] = {};
};
