/*
 * Carries out the program's run-time calls on the PC: text goes to text-mode video memory, the
 * cursor stays in the BIOS data area, and allocation, vectors and exit procedures pass through one
 * Runtime::State. The rt functions find that state through a file-level pointer, set by the
 * Runtime constructor and cleared by its destructor; without it they throw. Screen functions pass
 * the machine's safe point first. While an OutputEcho lives, written text is also gathered as
 * UTF-8 lines.
 */
#include "pc/runtime.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "keymap/cp437.h"
#include "keymap/utf8.h"
#include "pc/bios_data.h"
#include "pc/errors.h"
#include "pc/exit_status.h"
#include "pc/heap.h"
#include "pc/layout.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/wiping.h"

namespace pc {

namespace {
constexpr uint32_t kDataSegmentBytes = 0x10000;
constexpr uint8_t kBlink = 0x80;
}  // namespace

struct Runtime::State {
  State(Machine& m, Heap& h)
      : machine(m),
        heap(h),
        program_code(m.code(), layout::kProgramCodeSegment),
        echoed_lines(m.echoed_lines()) {
    // The list belongs to the machine and may still hold an earlier program's lines.
    echoed_lines.clear();
  }

  Machine& machine;
  Heap& heap;
  CodeSegment program_code;
  std::map<void (*)(Regs&), FarPtr> routines;
  std::vector<ExitProcedure> exit_procedures;
  std::vector<ExitProcedure> wipers;
  // 32 bits wide because a completely full segment leaves it at 10000h.
  uint32_t data_next = 0;
  // Starts at the top of the stack and moves down with each StackRecord.
  uint16_t stack_pointer = layout::kProgramStackBytes;

  // The text window, 0-based inclusive screen cells.
  int left = 0, top = 0, right = bda::kTextColumns - 1, bottom = 0;
  uint8_t attribute = 0x07;

  int echo_depth = 0;
  bool echo_suspended = false;
  std::string echo_line;
  bool echo_line_open = false;
  std::vector<std::string>& echoed_lines;  // kept by the machine, where fronts read them

  Memory& mem() { return machine.memory(); }
  int cursor_column() { return mem().read8(bda::cursor_column_of_page(0)); }
  int cursor_row() { return mem().read8(bda::cursor_row_of_page(0)); }
  void set_cursor(int column, int row) {
    mem().write8(bda::cursor_column_of_page(0), uint8_t(column));
    mem().write8(bda::cursor_row_of_page(0), uint8_t(row));
  }
  // Two bytes a cell: with 80 columns, column 5 of row 2 is at offset 330.
  FarPtr cell(int column, int row) {
    return {uint16_t((row * bda::kTextColumns + column) * 2), layout::kTextSegment};
  }
  uint16_t blank() const { return uint16_t(attribute << 8 | ' '); }

  // Copies from the top down, so each row is read before it is overwritten; cells outside the
  // window stay.
  void scroll_up() {
    for (int row = top; row < bottom; ++row) {
      for (int column = left; column <= right; ++column) {
        mem().write16(cell(column, row), mem().read16(cell(column, row + 1)));
      }
    }
    for (int column = left; column <= right; ++column) mem().write16(cell(column, bottom), blank());
  }
  void line_feed(int column) {
    int row = cursor_row() + 1;
    if (row > bottom) {
      scroll_up();
      row = bottom;
    }
    set_cursor(column, row);
  }
  // No byte acts as a control code: 0Dh is drawn like any other character, and new lines come from
  // end_line.
  void put(uint8_t c) {
    int column = cursor_column(), row = cursor_row();
    mem().write16(cell(column, row), uint16_t(attribute << 8 | c));
    if (echoing()) {
      keymap::append_utf8(echo_line, keymap::cp437_as_text(c));
      echo_line_open = true;
    }
    // Past the right edge the cursor wraps at once, scrolling if need be.
    if (++column > right) {
      // The wrap does not end the echo line, so a long line is echoed whole.
      line_feed(left);
    } else {
      set_cursor(column, row);
    }
  }
  void end_line() {
    line_feed(left);
    if (echoing()) finish_echo_line();
  }

  bool echoing() const { return echo_depth > 0 && !echo_suspended; }
  void finish_echo_line() {
    echoed_lines.push_back(std::move(echo_line));
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    echo_line.clear();
    echo_line_open = false;
  }
  // Without the flag, closing with nothing written would add an empty line.
  void close_open_echo_line() {
    if (echo_line_open) finish_echo_line();
  }
};

namespace {
Runtime::State* current = nullptr;

Runtime::State& state() {
  if (!current) throw std::logic_error("no run time is loaded");
  return *current;
}

// The state after the safe point with which every facility operation begins.
Runtime::State& at_safe_point() {
  Runtime::State& s = state();
  s.machine.safe_point();
  return s;
}
}  // namespace

Runtime::Runtime(Machine& machine, Heap& heap) : state_(std::make_unique<State>(machine, heap)) {
  Memory& mem = machine.memory();
  // data() hands out bytes without clearing them and relies on this fill.
  mem.fill({0, layout::kProgramDataSegment}, kDataSegmentBytes, 0);
  mem.fill({0, layout::kProgramStackSegment}, layout::kProgramStackBytes, 0);
  state_->bottom = machine.video().text_rows - 1;
  current = state_.get();
}

Runtime::~Runtime() {
  for (ExitProcedure wiper : state_->wipers) unlist_secret_wiper(wiper);
  // An older run time going away must not unhook a newer one.
  if (current == state_.get()) current = nullptr;
}

void Runtime::wipe_secrets() {
  for (ExitProcedure wiper : state_->wipers) wiper();
}

// Last registered comes out first, null when none is left. The entry is gone before the caller
// runs it, so a procedure that halts is not run again.
Runtime::ExitProcedure Runtime::pop_exit_procedure() {
  auto& procedures = state_->exit_procedures;
  if (procedures.empty()) return nullptr;
  ExitProcedure next = procedures.back();
  procedures.pop_back();
  return next;
}

std::vector<std::string> Runtime::take_echoed_lines() {
  state_->close_open_echo_line();
  return std::exchange(state_->echoed_lines, {});
}

namespace rt {

void window(int x1, int y1, int x2, int y2) {
  Runtime::State& s = at_safe_point();
  int rows = s.machine.video().text_rows;
  // Corners are 1-based and inclusive; a window that does not fit the screen is ignored and the
  // old one stays.
  if (x1 < 1 || x1 > x2 || x2 > bda::kTextColumns || y1 < 1 || y1 > y2 || y2 > rows) return;
  s.left = x1 - 1;
  s.top = y1 - 1;
  s.right = x2 - 1;
  s.bottom = y2 - 1;
  s.set_cursor(s.left, s.top);
}

void clear() {
  Runtime::State& s = at_safe_point();
  for (int row = s.top; row <= s.bottom; ++row) {
    s.mem().fill_words(s.cell(s.left, row), uint32_t(s.right - s.left + 1), s.blank());
  }
  s.set_cursor(s.left, s.top);
}

void position(int x, int y) {
  Runtime::State& s = at_safe_point();
  // Relative to the window: if that begins at column 10, row 5, position(1, 1) is screen cell (9,
  // 4) counted from 0.
  if (x < 1 || y < 1 || x > s.right - s.left + 1 || y > s.bottom - s.top + 1) return;
  s.set_cursor(s.left + x - 1, s.top + y - 1);
}

WindowCorners window_corners() {
  Runtime::State& s = at_safe_point();
  // Row in the high byte, column in the low: column 9, row 4 gives 0409h.
  return {uint16_t(s.top << 8 | s.left), uint16_t(s.bottom << 8 | s.right)};
}

void write(std::span<const uint8_t> text) {
  Runtime::State& s = at_safe_point();
  for (uint8_t c : text) s.put(c);
}

void write(std::string_view text) {
  write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void write_char(uint8_t c) { at_safe_point().put(c); }

void line_end() { at_safe_point().end_line(); }

void set_foreground(uint8_t colour) {
  Runtime::State& s = at_safe_point();
  // Colour 30 becomes 14 with blink, 8Eh. The mask 70h below drops the old blink bit, so a colour
  // up to 15 ends blinking.
  uint8_t value = colour > 15 ? uint8_t((colour & 15) | kBlink) : colour;
  s.attribute = uint8_t((s.attribute & 0x70) | value);
}

void set_background(uint8_t colour) {
  Runtime::State& s = at_safe_point();
  // Keeps blink and foreground; only three bits count, so colour 9 acts as 1.
  s.attribute = uint8_t((s.attribute & 0x8F) | ((colour & 7) << 4));
}

uint8_t attribute() { return at_safe_point().attribute; }

OutputEcho::OutputEcho() { ++state().echo_depth; }

OutputEcho::~OutputEcho() {
  if (!current) return;
  // Echoes nest, and the outermost one to end also records text that no line end has finished.
  if (--current->echo_depth == 0) current->close_open_echo_line();
}

void delay_ms(uint16_t ms) { state().machine.sleep_ns(int64_t(ms) * 1'000'000); }

FarPtr get_mem(uint16_t size, FarPtr caller) {
  auto block = state().heap.allocate(size);
  // run_error ends in a throw, so the dereference below is reached only with a block.
  if (!block) run_error(exit_status::kHeapOverflow, caller);
  return *block;
}

void free_mem(FarPtr block, uint16_t size) { state().heap.release(block, size); }

// DOS function 35h returns the handler in ES:BX; function 25h below takes it in DS:DX.
FarPtr get_int_vec(uint8_t n) {
  Regs r;
  r.ax = uint16_t(0x3500 | n);
  state().machine.intr(vectors::kDos, r);
  return {r.bx, r.es};
}

void set_int_vec(uint8_t n, FarPtr handler) {
  Regs r;
  r.ax = uint16_t(0x2500 | n);
  r.ds = handler.seg;
  r.dx = handler.ofs;
  state().machine.intr(vectors::kDos, r);
}

// Each routine is added to the code segment once, so asking again gives the same address.
FarPtr code_address(void (*routine)(Regs&)) {
  Runtime::State& s = state();
  auto found = s.routines.find(routine);
  if (found != s.routines.end()) return found->second;
  FarPtr at = s.program_code.add(routine);
  s.routines.emplace(routine, at);
  return at;
}

FarPtr data(uint16_t size) {
  Runtime::State& s = state();
  // An exact fit passes: FFF0h + 10h is 10000h. Nothing is ever handed back.
  if (s.data_next + size > kDataSegmentBytes)
    throw GuestFault("the program's data segment is full");
  FarPtr at{uint16_t(s.data_next), layout::kProgramDataSegment};
  s.data_next += size;
  return at;
}

StackRecord::StackRecord(uint16_t size) : size_(size) {
  Runtime::State& s = state();
  if (size > s.stack_pointer)
    run_error(exit_status::kStackOverflow, {0, layout::kProgramCodeSegment});
  s.stack_pointer = uint16_t(s.stack_pointer - size);
  ptr_ = {s.stack_pointer, layout::kProgramStackSegment};
  s.mem().fill(ptr_, size, 0);
}

// Adds the size back rather than restoring a saved pointer, so records must end in the reverse
// order of their making, as scoped objects do.
StackRecord::~StackRecord() {
  if (current) current->stack_pointer = uint16_t(current->stack_pointer + size_);
}

void at_exit(void (*procedure)()) { state().exit_procedures.push_back(procedure); }

// Leaves by exception, so the destructors of StackRecord and OutputEcho still run on the way out.
void halt(int exit_code) { throw Stop{exit_code, ""}; }

void at_wipe(void (*wiper)()) {
  Runtime::State& s = state();
  // A wiper registered twice is listed once; the destructor unlists each entry of this list.
  if (std::find(s.wipers.begin(), s.wipers.end(), wiper) != s.wipers.end()) return;
  s.wipers.push_back(wiper);
  list_secret_wiper(wiper);
}

void run_error(int code, FarPtr at) {
  // The longest message takes 39 characters and the terminator.
  char text[48];
  std::snprintf(text, sizeof text, "Runtime error %d at %04X:%04X.", code, at.seg, at.ofs);
  Runtime::State& s = state();
  // The message is recorded once, whether or not an echo is active.
  s.close_open_echo_line();
  s.echoed_lines.push_back(text);
  s.echo_suspended = true;
  write(text);
  line_end();
  // Reset before halt, whose throw would skip it.
  s.echo_suspended = false;
  halt(code);
}

}  // namespace rt
}  // namespace pc
