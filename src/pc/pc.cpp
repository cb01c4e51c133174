/*
 * Assembles the PC from its devices and runs programs on it. The constructor settles the boot
 * time, wires each device to the one Machine, and attaches the optional drive and inflate service.
 * run() binds the program's side to that machine, gives it a fresh Runtime, and turns a Stop or a
 * guest fault into a RunResult. The exit procedures and the wiping of secrets follow in either
 * case.
 */
#include "pc/pc.h"

#include <fcntl.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <string>
#include <system_error>

#include "pc/errors.h"
#include "pc/program.h"
#include "pc/wiping.h"

namespace pc {

namespace {
// The date the clock shows when the time of day is given rather than taken
// from the host, so such runs repeat exactly.
constexpr std::chrono::year_month_day kFixedBootDate{std::chrono::year(2000), std::chrono::January,
                                                     std::chrono::day(1)};

Pc::BootTime host_local_time() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec,
          std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                      std::chrono::month(unsigned(local.tm_mon + 1)),
                                      std::chrono::day(unsigned(local.tm_mday))}};
}

Pc::BootTime boot_time(const PcConfig& config) {
  if (config.cmos_seconds_of_day) {
    int seconds = *config.cmos_seconds_of_day;
    if (seconds < 0 || seconds >= 86400) throw std::invalid_argument("time of day out of range");
    return {seconds, kFixedBootDate};
  }
  return host_local_time();
}

// Returns the value unchanged so that the check can sit in the initialiser list, ahead of the
// heap's construction. Both limits are themselves allowed.
uint32_t checked_heap_bytes(uint32_t bytes) {
  if (bytes < layout::kHeapMinBytes || bytes > layout::kHeapMaxBytes) {
    throw std::invalid_argument("heap size must lie between " +
                                std::to_string(layout::kHeapMinBytes) + " and " +
                                std::to_string(layout::kHeapMaxBytes) + " bytes");
  }
  return bytes;
}

// Binds the program's side to this PC for the length of a run.
struct ProgramBinding {
  explicit ProgramBinding(Machine& m) { bind_program(&m); }
  ~ProgramBinding() { bind_program(nullptr); }
};
}  // namespace

// Members are built in the order of their declaration and destroyed in reverse, so machine_ exists
// before the devices that refer to it and outlives them while they unmap their ports. The boot
// time is taken once, so the BIOS and the CMOS clock start from the same second.
Pc::Pc(const PcConfig& config)
    : config_(config),
      machine_(config.time_mode),
      boot_(boot_time(config)),
      bios_(machine_, boot_.seconds_of_day),
      pic_(machine_),
      pit_(machine_, pic_),
      kbc_(machine_, pic_),
      cmos_(machine_, pic_, boot_.seconds_of_day, boot_.date),
      irq_sources_(pic_),
      vga_bios_(machine_),
      dos_(machine_),
      vesa_(machine_),
      heap_(uint32_t(layout::kHeapSegment) * 16, checked_heap_bytes(config.heap_bytes)) {
  pic_.initialise_as_bios();
  // A single file takes precedence over a host folder when both are given.
  if (config.drive_a_file) {
    // The drive gets a duplicate descriptor because the configured file is only borrowed. The
    // duplicate is close-on-exec, so it is not passed on to programs the host process executes.
    HostFile file(::fcntl(config.drive_a_file->fd(), F_DUPFD_CLOEXEC, 0));
    if (!file) throw std::system_error(errno, std::generic_category(), "drive A:");
    drive_a_ =
        std::make_unique<Drive>(machine_.memory(), std::move(file), config.drive_a_file_path);
  } else if (!config.drive_a.empty()) {
    drive_a_ = std::make_unique<Drive>(machine_.memory(), config.drive_a);
  }
  if (drive_a_) dos_.set_file_service([this](Regs& r) { drive_a_->serve(r); });
  if (config.inflate_service) inflate_service_ = std::make_unique<InflateService>(machine_);
  machine_.set_console(config.console);
  machine_.set_boot_settings(config.boot_settings);
}

Pc::~Pc() { machine_.set_console(nullptr); }

RunResult Pc::run(const std::function<void()>& program) {
  RunResult result;
  ProgramBinding binding(machine_);
  Runtime runtime(machine_, heap_);
  // Exit procedures go through this too, so a Stop or fault in one of them replaces the code and
  // message that the program left. Other exceptions pass through to the caller.
  auto run_part = [&](const std::function<void()>& part) {
    try {
      part();
    } catch (const Stop& stop) {
      result.exit_code = stop.exit_code;
      result.message = stop.message;
    } catch (const GuestFault& fault) {
      result.exit_code = exit_status::kGuestFault;
      result.message = std::string("guest fault: ") + fault.what();
    }
  };
  // A Stop or fault in one exit procedure does not keep the next from running. Wiping comes last,
  // since these procedures are still program code and may use the secrets.
  auto end_program = [&] {
    while (Runtime::ExitProcedure procedure = runtime.pop_exit_procedure()) run_part(procedure);
    runtime.wipe_secrets();
    wipe_stack();  // below here the program, its PC and its front kept typed keys and keys
  };
  try {
    run_part(program);
  } catch (...) {
    end_program();  // a host failure ends the run too: the secrets go first
    throw;
  }
  end_program();
  // Read after the exit procedures, so lines they echo are included, as is the time they take in
  // end_ns.
  result.echoed_lines = runtime.take_echoed_lines();
  result.end_ns = machine_.now_ns();
  return result;
}

}  // namespace pc
