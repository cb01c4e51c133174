#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/far_ptr.h"
#include "pc/regs.h"

// The language run time as the program sees it: the text window facility
// that standard output goes through, the millisecond wait, the heap, the DOS
// unit's vector calls, halt and the fatal run-time error. Every operation of
// the text window facility is one safe point at its start and none inside, so
// an interrupt handler's output never lands inside a write that has begun.
namespace pc::rt {

// --- Text window facility. Screen coordinates are 1-based. ---

// Accepted only when 1 <= x1 <= x2 <= 80 and 1 <= y1 <= y2 <= rows; the cursor
// then goes to the window's top-left cell. Otherwise ignored.
void window(int x1, int y1, int x2, int y2);
// Fills the window with blanks in the current attribute; cursor to top-left.
void clear();
// Window coordinates; ignored unless the cell lies inside the window.
void position(int x, int y);
// The window's top-left and bottom-right cells, 0-based, column in the low
// byte and row in the high byte.
struct WindowCorners {
  uint16_t min = 0;
  uint16_t max = 0;
};
WindowCorners window_corners();
// Writes characters (code page 437) at the cursor, wrapping and scrolling
// inside the window.
void write(std::span<const uint8_t> text);
void write(std::string_view text);
void write_char(uint8_t c);
// Carriage return and line feed.
void line_end();
void set_foreground(uint8_t colour);
void set_background(uint8_t colour);
uint8_t attribute();

// Lines written to standard output while one of these lives are also printed
// on the host's stderr when the run ends: messages that the graphics screen
// hid, or that the next screen cleared, still reach the user.
class OutputEcho {
 public:
  OutputEcho();
  ~OutputEcho();
  OutputEcho(const OutputEcho&) = delete;
  OutputEcho& operator=(const OutputEcho&) = delete;
};

// --- Time ---
void delay_ms(uint16_t ms);

// --- Heap: first fit, normalised pointers, blocks of 1..65 535 bytes ---
// When the heap is exhausted the run ends with run-time error 203 at `caller`.
FarPtr get_mem(uint16_t size, FarPtr caller);
void free_mem(FarPtr block, uint16_t size);

// --- The DOS unit: vectors through INT 21h functions 35h and 25h ---
FarPtr get_int_vec(uint8_t n);
void set_int_vec(uint8_t n, FarPtr handler);

// --- The program's own code and data ---
// The code address of one of the program's routines (an interrupt handler, or
// a routine named in a run-time error). Stable for the run.
FarPtr code_address(void (*routine)(Regs&));
// Zeroed bytes in the program's data segment, for records that cross an
// interrupt or a DOS call; they live for the run.
FarPtr data(uint16_t size);
// A local record on the program's stack, released when it goes out of scope.
class StackRecord {
 public:
  explicit StackRecord(uint16_t size);
  ~StackRecord();
  StackRecord(const StackRecord&) = delete;
  StackRecord& operator=(const StackRecord&) = delete;
  FarPtr ptr() const { return ptr_; }

 private:
  FarPtr ptr_;
  uint16_t size_;
};

// --- Ending ---
// Exit procedures run when the program ends in any way (return, halt, a
// run-time error), the last added first.
void at_exit(void (*procedure)());
[[noreturn]] void halt(int exit_code);
// A routine that wipes the program's secrets. It runs after the exit
// procedures however the program ends, and also when a signal kills the
// process during the run: it may only overwrite the program's own memory.
void at_wipe(void (*wiper)());
// "Runtime error NNN at SSSS:OOOO." on standard output, then halt(code).
[[noreturn]] void run_error(int code, FarPtr at);

}  // namespace pc::rt

namespace pc {

class Machine;
class Heap;

// The loader's side of the run time: its state for one run (text window,
// attribute, echo, data and stack allocation, the program's code addresses,
// exit procedures). While one lives, the rt:: functions work on it.
class Runtime {
 public:
  using ExitProcedure = void (*)();

  Runtime(Machine& machine, Heap& heap);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The exit procedure to run next (the last added first), or nullptr.
  ExitProcedure pop_exit_procedure();
  // Runs the program's wipers (rt::at_wipe).
  void wipe_secrets();
  // The lines echoed so far, in UTF-8; a line still open is ended.
  std::vector<std::string> take_echoed_lines();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace pc
