#include "app/boot.h"

#include <cstdlib>
#include <memory>
#include <system_error>

#include "kwem/kwem.h"
#ifdef TOVREK_HAVE_WINDOW
#include "front/window/window_console.h"
#endif
#ifdef TOVREK_HAVE_TERMINAL
#include "front/terminal/terminal_console.h"
#endif
#include "pc/errors.h"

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

pc::RunResult run_headless(const BootOptions& options, pc::PcConfig config) {
  front::HeadlessConsole console(options.keys, options.shots, options.on_shot);
  config.time_mode = pc::TimeMode::Virtual;
  config.console = &console;
  pc::Pc pc(config);
  pc::RunResult result = pc.run(kwem::main_program);
  try {
    console.shoot("exit", pc.machine().screen());
  } catch (const pc::Stop& stop) {
    if (result.message.empty()) result.message = stop.message;
  }
  return result;
}

std::unique_ptr<pc::Console> make_interactive_console(const BootOptions& options) {
  try {
#ifdef TOVREK_HAVE_WINDOW
    if (options.front == FrontKind::Window) {
      return front::window::make_window_console({options.fullscreen});
    }
#endif
#ifdef TOVREK_HAVE_TERMINAL
    if (options.front == FrontKind::Terminal) return front::terminal::make_terminal_console();
#endif
  } catch (const std::runtime_error& error) {
    throw BootError(error.what());
  }
  const char* name = options.front == FrontKind::Window ? "window" : "terminal";
  throw BootError(std::string("this tovrek was built without the ") + name + " front");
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

}  // namespace

std::filesystem::path demo_drive() { return TOVREK_DEMO_DRIVE; }

pc::RunResult boot_and_run(const BootOptions& options) {
  std::unique_ptr<StagedImageDrive> staged;
  if (options.image) staged = std::make_unique<StagedImageDrive>(*options.image);
  pc::PcConfig config;
  config.heap_bytes = options.heap_bytes;
  config.cmos_seconds_of_day = options.cmos_seconds_of_day;
  config.drive_a = staged ? staged->root() : options.drive_a;
  config.inflate_service = options.inflate_service;
  if (options.login) {
    config.boot_settings = {
        {std::string(login::kUserSetting), options.login->user_digest},
        {std::string(login::kPassSetting), options.login->pass_digest},
    };
  }
  if (options.front == FrontKind::Headless) return run_headless(options, config);
  return run_interactive(options, config);
}

}  // namespace app
