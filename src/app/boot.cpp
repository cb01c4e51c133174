#include "app/boot.h"

#include <cstdlib>
#include <iostream>
#include <memory>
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

// A private drive A: holding only kwem\flag_M7c.png, a writable copy of the
// image; removed again when the run is over.
class StagedImageDrive {
 public:
  explicit StagedImageDrive(const std::filesystem::path& image) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrek-drive-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw BootError("cannot make a temporary drive A: folder");
    root_ = pattern;
    std::error_code error;
    std::filesystem::create_directory(root_ / kImageFolder, error);
    const std::filesystem::path copy = root_ / kImageFolder / kImageName;
    if (!error) std::filesystem::copy_file(image, copy, error);
    // The viewers open the file for reading and writing, so the private copy
    // must be writable even when the original is not.
    if (!error) {
      std::filesystem::permissions(copy, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, error);
    }
    if (error) {
      remove();
      throw BootError("cannot put " + image.string() + " on a drive A:: " + error.message());
    }
  }
  ~StagedImageDrive() { remove(); }
  StagedImageDrive(const StagedImageDrive&) = delete;
  StagedImageDrive& operator=(const StagedImageDrive&) = delete;

  const std::filesystem::path& root() const { return root_; }

 private:
  void remove() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::filesystem::path root_;
};

// The host file that stands for the viewer's picture, for the messages.
front::PictureOnHost picture_on_host(const BootOptions& options, pc::Pc& pc) {
  if (options.image) return {std::filesystem::absolute(*options.image)};
  std::filesystem::path expected =
      std::filesystem::absolute(options.drive_a) / kImageFolder / kImageName;
  if (!pc.drive_a()) return {expected};
  pc::Drive::Lookup found = pc.drive_a()->resolve(std::string(kImageFolder) + "\\" + kImageName);
  return {found.error ? expected : found.host_path};
}

// Runs the program with `console`, recorded when --record asks for it.
pc::RunResult run_on(pc::Pc& pc, pc::Console& console, const BootOptions& options) {
  if (!options.record) {
    pc.machine().set_console(&console);
    return pc.run(kwem::main_program);
  }
  front::Recorder recorder;
  front::RecordingConsole recording(console, recorder);
  pc.machine().set_console(&recording);
  pc::RunResult result = pc.run(kwem::main_program);
  pc.machine().set_console(&console);
  recorder.sample(pc.machine().screen(), result.end_ns);
  try {
    recorder.write(*options.record, result.end_ns);
  } catch (const std::runtime_error& error) {
    if (result.message.empty()) result.message = error.what();
    if (result.exit_code == 0) result.exit_code = kRecordFailedExitCode;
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
    if (result.message.empty()) result.message = stop.message;
  }
  return result;
}

// The window, or the terminal when it was chosen or stands in for a window
// that cannot open.
std::unique_ptr<pc::Console> make_interactive_console(const BootOptions& options,
                                                      front::MessageBoard& messages) {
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
  front::MessageBoard messages(picture_on_host(options, pc));
  std::unique_ptr<pc::Console> console = make_interactive_console(options, messages);
  pc::RunResult result = run_on(pc, *console, options);
  try {
    console->present(pc.machine().screen());  // the last screen, drawn after the last frame
  } catch (const pc::Stop&) {
    // the window was closed meanwhile: nothing left to show
  }
  pc.machine().set_console(nullptr);
  return result;
}

}  // namespace

std::filesystem::path demo_drive() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    for (const char* relative : {TOVREK_INSTALLED_DEMO_DRIVE, TOVREK_BUILT_DEMO_DRIVE}) {
      std::filesystem::path drive = (self.parent_path() / relative).lexically_normal();
      if (std::filesystem::is_directory(drive, error)) return drive;
    }
  }
  return TOVREK_DEMO_DRIVE;  // programs beside the build's (its tests)
}

pc::RunResult boot_and_run(const BootOptions& options) {
  std::unique_ptr<StagedImageDrive> staged;
  if (options.image) staged = std::make_unique<StagedImageDrive>(*options.image);
  pc::PcConfig config;
  config.heap_bytes = options.heap_bytes;
  config.cmos_seconds_of_day = options.cmos_seconds_of_day;
  config.drive_a = staged ? staged->root() : options.drive_a;
  config.inflate_service = options.inflate_service;
  if (options.front == FrontKind::Headless) return run_headless(options, config);
  return run_interactive(options, config);
}

}  // namespace app
