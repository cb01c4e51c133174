#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/cmos.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/drive.h"
#include "pc/exit_status.h"
#include "pc/heap.h"
#include "pc/inflate_service.h"
#include "pc/irq_sources.h"
#include "pc/kbc.h"
#include "pc/layout.h"
#include "pc/machine.h"
#include "pc/pic8259.h"
#include "pc/pit.h"
#include "pc/runtime.h"
#include "pc/vesa_adapter.h"
#include "pc/vga_bios.h"

namespace pc {

struct PcConfig {
  TimeMode time_mode = TimeMode::Virtual;
  uint32_t heap_bytes = layout::kHeapMaxBytes;  // kHeapMinBytes .. kHeapMaxBytes
  std::optional<int> cmos_seconds_of_day;       // --time HH:MM:SS; else host local time
  std::filesystem::path drive_a;                // host folder mounted as A:; empty: no drive
  const HostFile* drive_a_file = nullptr;       // instead: A: holds only this file (borrowed),
  std::vector<std::string> drive_a_file_path;   // as FOLDER\NAME
  bool inflate_service = true;                  // the resident INT 42h service is loaded
  Console* console = nullptr;
  BootSettings boot_settings;  // what the program reads with boot_setting()
};

struct RunResult {
  int exit_code = 0;
  std::string message;                    // why a front or a guest fault ended the run; "" normally
  std::vector<std::string> echoed_lines;  // UTF-8: lines written under rt::OutputEcho, and a
                                          // run-time error's message
  int64_t end_ns = 0;                     // the PC's time when the run ended
};

// The assembled PC: memory, the BIOS, the interrupt controllers, timer,
// keyboard controller, CMOS clock, video BIOS and DOS, booted in that order,
// ready to run one DOS program at a time.
class Pc {
 public:
  explicit Pc(const PcConfig& config);
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  Machine& machine() { return machine_; }
  PicPair& pic() { return pic_; }
  Pit& pit() { return pit_; }
  KeyboardController& kbc() { return kbc_; }
  Cmos& cmos() { return cmos_; }
  IrqSources& irq_sources() { return irq_sources_; }
  Bios& bios() { return bios_; }
  VgaBios& vga_bios() { return vga_bios_; }
  Dos& dos() { return dos_; }
  VesaAdapter& vesa() { return vesa_; }
  Drive* drive_a() { return drive_a_.get(); }
  InflateService* inflate_service() { return inflate_service_.get(); }
  Heap& heap() { return heap_; }

  // Loads and runs a DOS program (native code) with a fresh run time: its
  // data segment, its 8 192-byte stack and its heap. A normal return is exit
  // code 0; rt::halt(code) ends with that code; a Stop from a front ends with
  // its code and message; a GuestFault ends with exit code 70 and "guest
  // fault: <what>". The exit procedures, then the program's wipers, run
  // however the program ends, also when a host failure passes through.
  RunResult run(const std::function<void()>& program);

  // The CMOS clock's time of day and date at boot.
  struct BootTime {
    int seconds_of_day;
    std::chrono::year_month_day date;
  };

 private:
  PcConfig config_;
  Machine machine_;
  BootTime boot_;
  Bios bios_;
  PicPair pic_;
  Pit pit_;
  KeyboardController kbc_;
  Cmos cmos_;
  IrqSources irq_sources_;
  VgaBios vga_bios_;
  Dos dos_;
  VesaAdapter vesa_;
  std::unique_ptr<Drive> drive_a_;
  std::unique_ptr<InflateService> inflate_service_;
  Heap heap_;
};

}  // namespace pc
