#include "app/boot.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "app/front_loader.h"
#include "front/messages.h"
#include "front/recorder.h"
#include "front/terminal/terminal_console.h"
#include "kwem/kwem.h"
#include "pc/errors.h"
#include "pc/stage_timer.h"

namespace app {

namespace {

// The entry of `folder` whose name is `name` but for case, as DOS finds it;
// `folder / name` when there is none.
std::filesystem::path entry_named(const std::filesystem::path& folder, const std::string& name) {
  auto lower = [](std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  // With an error code, a folder that cannot be opened gives no entries instead of throwing, and
  // the plain joined path is returned.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // The first match in directory order wins, and that order is unspecified when several names
    // differ only in case.
    if (lower(entry.path().filename().string()) == lower(name)) return entry.path();
  }
  return folder / name;
}

}  // namespace

front::PictureOnHost picture_on_host(const BootOptions& options) {
  if (options.image) return {std::filesystem::absolute(*options.image)};
  std::filesystem::path drive = std::filesystem::absolute(options.drive_a);
  // The inner call finds the folder and the outer one the file in it, so each part may differ in
  // case from the constants.
  return {entry_named(entry_named(drive, kImageFolder), kImageName)};
}

namespace {

// A shot or the recording that could not be written: the run's status says
// so unless it already tells of a fault of its own.
void output_failed(pc::RunResult& result, const std::string& why) {
  if (result.message.empty()) result.message = why;
  if (pc::exit_status::shows_no_fault(result.exit_code)) result.exit_code = kOutputFailedExitCode;
}

front::Recorder start_recording(const BootOptions& options) {
  try {
    return front::Recorder(*options.record, options.force);
  } catch (const std::runtime_error& error) {
    throw BootError(error.what());
  }
}

// Runs the program with `console`, recorded when --record asks for it.
pc::RunResult run_on(pc::Pc& pc, pc::Console& console, const BootOptions& options) {
  if (!options.record) {
    pc.machine().set_console(&console);
    return pc.run(kwem::main_program);
  }
  front::Recorder recorder = start_recording(options);
  front::RecordingConsole recording(console, recorder);
  pc.machine().set_console(&recording);
  pc::RunResult result = pc.run(kwem::main_program);
  pc.machine().set_console(&console);
  recorder.sample(pc.machine().screen(), result.end_ns);
  try {
    recorder.finish(result.end_ns);
  } catch (const std::runtime_error& error) {
    output_failed(result, error.what());
  }
  return result;
}

pc::RunResult run_headless(const BootOptions& options, pc::PcConfig config) {
  front::HeadlessConsole console(options.keys, options.shots, options.on_shot);
  config.time_mode = pc::TimeMode::Virtual;
  pc::Pc pc(config);
  pc::profile::mark(pc::profile::Point::ProgramStart);
  pc::RunResult result = run_on(pc, console, options);
  pc::profile::mark(pc::profile::Point::ProgramEnd);
  try {
    console.shoot("exit", pc.machine().screen());
  } catch (const pc::Stop& stop) {
    output_failed(result, stop.message);
  }
  return result;
}

// The window, or the terminal when it was chosen or stands in for a window
// that cannot open.
std::unique_ptr<pc::Console> make_interactive_console(const BootOptions& options,
                                                      front::MessageBoard& messages) {
  // A window that fails with fallback allowed is reported on stderr, and control falls through to
  // the terminal. Without fallback the rethrow reaches the outer handler, which turns it into a
  // BootError, as it does a failure of the terminal itself.
  try {
    if (options.front == FrontKind::Window) {
      try {
        return load_window_console({options.fullscreen, options.layout == KeyLayout::Typed,
                                    options.shots.value_or("."), &messages});
      } catch (const std::runtime_error& error) {
        if (!options.terminal_fallback) throw;
        std::cerr << "tovrek: " << error.what() << "; showing the viewer in this terminal\n";
      }
    }
    front::terminal::TerminalOptions terminal;
    terminal.messages = &messages;
    return load_terminal_console(terminal);
  } catch (const std::runtime_error& error) {
    throw BootError(error.what());
  }
}

pc::RunResult run_interactive(const BootOptions& options, pc::PcConfig config) {
  config.time_mode = pc::TimeMode::Real;
  pc::Pc pc(config);
  // Declared before the console, which is given a pointer to it, so that it is destroyed after the
  // console.
  front::MessageBoard messages(picture_on_host(options));
  std::unique_ptr<pc::Console> console = make_interactive_console(options, messages);
  pc::RunResult result = run_on(pc, *console, options);
  try {
    console->present(pc.machine().screen());  // the last screen, drawn after the last frame
  } catch (const pc::Stop&) {
    // the window was closed meanwhile: nothing left to show
  }
  // Locals are destroyed in reverse order, so the console goes before the Pc; detaching it leaves
  // the machine no dangling pointer.
  pc.machine().set_console(nullptr);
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

std::filesystem::path demo_drive() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    // Both paths are relative to the running executable's folder, and the installed one is tried
    // first.
    for (const char* relative : {TOVREK_INSTALLED_DEMO_DRIVE, TOVREK_BUILT_DEMO_DRIVE}) {
      // Normalizing works on the text alone: /opt/bin joined with ../share becomes /opt/share,
      // without resolving links.
      std::filesystem::path drive = (self.parent_path() / relative).lexically_normal();
      if (std::filesystem::is_directory(drive, error)) return drive;
    }
  }
  return TOVREK_DEMO_DRIVE;  // programs beside the build's (its tests)
}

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
  if (options.login) {
    config.boot_settings = {
        {std::string(login::kUserSetting), options.login->user_digest},
        {std::string(login::kPassSetting), options.login->pass_digest},
    };
  }
  front::ProtectedInputs protected_inputs(options.inputs);
  pc::RunResult result = options.front == FrontKind::Headless ? run_headless(options, config)
                                                              : run_interactive(options, config);
  if (result.exit_code == pc::exit_status::kViewerDone) {
    result.exit_code = front::viewer_exit_status(result.echoed_lines, picture_on_host(options));
  }
  return result;
}

}  // namespace app
