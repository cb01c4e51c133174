#include "app/boot.h"

#include <memory>
#include <stdexcept>

#include "app/front_loader.h"
#include "kwem/kwem.h"
#include "pc/errors.h"
#include "pc/stage_timer.h"

namespace app {

namespace {

pc::RunResult run_headless(const BootOptions& options, pc::PcConfig config) {
  front::HeadlessConsole console(options.keys, options.shots, options.on_shot);
  config.time_mode = pc::TimeMode::Virtual;
  config.console = &console;
  pc::Pc pc(config);
  pc::profile::mark(pc::profile::Point::ProgramStart);
  pc::RunResult result = pc.run(kwem::main_program);
  pc::profile::mark(pc::profile::Point::ProgramEnd);
  try {
    console.shoot("exit", pc.machine().screen());
  } catch (const pc::Stop& stop) {
    if (result.message.empty()) result.message = stop.message;
  }
  return result;
}

std::unique_ptr<pc::Console> make_interactive_console(const BootOptions& options) {
  try {
    if (options.front == FrontKind::Window) return load_window_console({options.fullscreen});
    return load_terminal_console();
  } catch (const std::runtime_error& error) {
    throw BootError(error.what());
  }
}

pc::RunResult run_interactive(const BootOptions& options, pc::PcConfig config) {
  std::unique_ptr<pc::Console> console = make_interactive_console(options);
  config.time_mode = pc::TimeMode::Real;
  config.console = console.get();
  pc::Pc pc(config);
  pc::RunResult result = pc.run(kwem::main_program);
  try {
    console->present(pc.machine().screen());  // the last screen, drawn after the last frame
  } catch (const pc::Stop&) {
    // the window was closed meanwhile: nothing left to show
  }
  return result;
}

pc::HostFile open_picture(const std::filesystem::path& image) {
  try {
    return pc::open_regular_file(image);
  } catch (const std::runtime_error& error) {
    throw BootError(error.what());
  }
}

}  // namespace

std::filesystem::path demo_drive() { return TOVREK_DEMO_DRIVE; }

pc::RunResult boot_and_run(const BootOptions& options) {
  pc::PcConfig config;
  config.heap_bytes = options.heap_bytes;
  config.cmos_seconds_of_day = options.cmos_seconds_of_day;
  // The picture itself is the drive's one file: nothing is copied, nothing
  // is left behind however the run ends.
  pc::HostFile picture;
  if (options.image) {
    picture = open_picture(*options.image);
    config.drive_a_file = &picture;
    config.drive_a_file_path = {kImageFolder, kImageName};
  } else {
    config.drive_a = options.drive_a;
  }
  config.inflate_service = options.inflate_service;
  if (options.front == FrontKind::Headless) return run_headless(options, config);
  return run_interactive(options, config);
}

}  // namespace app
