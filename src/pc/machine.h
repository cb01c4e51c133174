#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "pc/boot_settings.h"
#include "pc/code_map.h"
#include "pc/console.h"
#include "pc/far_ptr.h"
#include "pc/layout.h"
#include "pc/memory.h"
#include "pc/regs.h"
#include "pc/screen.h"
#include "pc/video.h"

namespace pc {

// The interrupt controllers as the CPU sees them: a request line, and the
// acknowledge cycle that names the vector.
class InterruptController {
 public:
  virtual ~InterruptController() = default;
  virtual bool has_request() const = 0;
  virtual uint8_t acknowledge() = 0;
};

// Something that acts at a PC time of its own (a timer's next tick). After
// fire(now), next_event_ns() must lie after `now`.
class TimedSource {
 public:
  virtual ~TimedSource() = default;
  virtual std::optional<int64_t> next_event_ns() const = 0;
  virtual void fire(int64_t now_ns) = 0;
};

// One I/O port: what a read returns and what a write does.
struct Port {
  std::function<uint8_t()> in;
  std::function<void(uint8_t)> out;
};

// Real time follows the host's clock (interactive use); virtual time moves
// only while the program waits, so a run is exactly repeatable.
enum class TimeMode { Virtual, Real };

// The CPU's view of the PC: memory, I/O ports, the interrupt flag and
// vectors, time. Hardware interrupts are delivered only at safe points: a
// port access, a software interrupt, sti, and idle.
class Machine {
 public:
  explicit Machine(TimeMode time_mode = TimeMode::Virtual);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Memory& memory() { return memory_; }
  CodeMap& code() { return code_; }

  // --- Interrupt vectors (the IVT at 0000:0000) ---
  FarPtr vector(uint8_t n) { return memory_.read_far({uint16_t(n * 4), layout::kIvtSegment}); }
  void set_vector(uint8_t n, FarPtr at) {
    memory_.write_far({uint16_t(n * 4), layout::kIvtSegment}, at);
  }

  // --- CPU ---
  bool interrupt_flag() const { return interrupt_flag_; }
  void cli() { interrupt_flag_ = false; }
  void sti();
  // INT n: a safe point, then the code at vector n runs with IF clear; the
  // interrupt return puts the caller's IF back.
  void intr(uint8_t n, Regs& regs);
  // HLT with interrupts enabled: returns once an interrupt has been
  // delivered. Waits without spinning.
  void idle();
  // True while idle() has the console wait: the program has nothing to do
  // until an interrupt comes, so any one (a key, a late timer tick) ends
  // its wait.
  bool idling() const { return idling_; }
  // Lets PC time pass (the run time's millisecond wait), delivering what
  // comes meanwhile.
  void sleep_ns(int64_t duration_ns);
  // Delivers pending hardware interrupts if IF is set; runs due timers.
  void safe_point();
  uint64_t interrupts_delivered() const { return delivered_; }

  // --- I/O ports ---
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);
  void map_port(uint16_t port, Port handlers);
  void unmap_port(uint16_t port);

  // --- Devices ---
  void set_interrupt_controller(InterruptController* pic) { pic_ = pic; }
  void add_timed_source(TimedSource* source);
  void remove_timed_source(TimedSource* source);
  void set_keyboard_input(KeyboardInput* keyboard) { keyboard_ = keyboard; }
  KeyboardInput* keyboard_input() { return keyboard_; }
  VideoState& video() { return video_; }
  Screen screen();

  // --- Time ---
  TimeMode time_mode() const { return time_mode_; }
  int64_t now_ns() const;
  // Virtual time: moves the clock on to `ns`, firing each timed event at its
  // own time and delivering the interrupts it raises.
  void advance_to(int64_t ns);
  std::optional<int64_t> next_event_ns() const;
  // The next event of every source but `left_out`.
  std::optional<int64_t> next_event_ns_besides(const TimedSource* left_out) const;
  // Real time: the host instant of a PC time.
  std::chrono::steady_clock::time_point host_time(int64_t ns) const;

  // --- The person's side ---
  void set_console(Console* console) { console_ = console; }
  Console* console() { return console_; }
  // The lines the running program echoed for the user so far (rt::OutputEcho
  // and a run-time error's message), in UTF-8; fronts may show them.
  std::vector<std::string>& echoed_lines() { return echoed_lines_; }
  const std::vector<std::string>& echoed_lines() const { return echoed_lines_; }

  // --- Boot settings ---
  void set_boot_settings(BootSettings settings) { boot_settings_ = std::move(settings); }
  const BootSettings& boot_settings() const { return boot_settings_; }

 private:
  void deliver_pending();
  void enter_interrupt(uint8_t n, Regs& regs);
  void fire_due_events();
  void present_if_due();

  static constexpr int kMaxInterruptNesting = 64;
  static constexpr int64_t kFrameIntervalNs = 16'000'000;

  Memory memory_;
  CodeMap code_;
  TimeMode time_mode_;
  bool interrupt_flag_ = true;
  int nesting_ = 0;
  uint64_t delivered_ = 0;
  bool idling_ = false;
  std::vector<Port> ports_;
  InterruptController* pic_ = nullptr;
  KeyboardInput* keyboard_ = nullptr;
  std::vector<TimedSource*> timed_;
  VideoState video_;
  Console* console_ = nullptr;
  BootSettings boot_settings_;
  std::vector<std::string> echoed_lines_;
  int64_t virtual_now_ns_ = 0;
  std::chrono::steady_clock::time_point boot_;
  int64_t last_present_ns_ = 0;
};

}  // namespace pc
