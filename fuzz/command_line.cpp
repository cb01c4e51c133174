// tovrek's command line on arbitrary arguments: the input's first byte says
// what the host offers (a display, a terminal on standard input), the rest
// are the arguments, split at each zero byte. The arguments run in a folder of
// this process that holds a picture, a drive folder, a login file, a key
// script and a named pipe; an input with a '/' in an argument is passed over,
// so that nothing outside that folder is read or made. A refused line ends in
// UsageError with one printable line; an accepted one holds values in range,
// options only where their front takes them, and files that are there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "check.h"
#include "login/login_file.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSecondsPerDay = 24 * 3600;

// The folder the arguments run in, with what they may name; whatever a run
// makes in it (shot folders) goes before the next run.
class Sandbox {
 public:
  Sandbox() : folder_("tovrek-fuzz-line"), root_(folder_.path()) {
    write("p.png", "\x89PNG\r\n\x1a\n");
    write("keys", "demo\ntovrek\n{shot picture}");
    write("login", login::format_login_file({std::string(64, 'a'), std::string(64, 'b')}));
    fs::create_directory(root_ / "drive");
    if (mkfifo((root_ / "fifo").c_str(), 0600) != 0) fuzz::fail("cannot make a named pipe");
    for (const auto& entry : fs::directory_iterator(root_)) kept_.push_back(entry.path());
    if (::chdir(root_.c_str()) != 0) fuzz::fail("cannot enter the temporary folder");
    // `--keys @-` reads standard input: an empty one, never the fuzzer's.
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0) fuzz::fail("cannot read /dev/null");
    ::close(nothing);
  }
  void tidy() const {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(root_, ignored)) {
      if (std::find(kept_.begin(), kept_.end(), entry.path()) == kept_.end()) {
        fs::remove_all(entry.path(), ignored);
      }
    }
  }

 private:
  void write(const char* name, const std::string& text) const {
    std::ofstream(root_ / name, std::ios::binary) << text;
  }
  fuzz::ScratchFolder folder_;
  const fs::path& root_;
  std::vector<fs::path> kept_;
};

std::vector<std::string> arguments(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  if (size == 0) return args;
  args.emplace_back();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += char(data[i]);
    }
  }
  return args;
}

void check_refusal(const app::UsageError& refused) {
  const std::string_view message = refused.what();
  fuzz::check(!message.empty(), "a command line is refused without a reason");
  for (unsigned char c : message) {
    if (c < 0x20 || c == 0x7F) {
      fuzz::fail("a refusal prints the control character " + std::to_string(int(c)));
    }
  }
}

bool lower_case_digest(const std::string& text) {
  return login::is_digest_text(text) && text.find_first_of("ABCDEF") == std::string::npos;
}

void check_accepted(const app::CommandLine& line) {
  if (line.help || line.version) return;
  const app::BootOptions& boot = line.boot;
  using app::FrontKind;
  fuzz::check(boot.heap_bytes >= pc::layout::kHeapMinBytes &&
                  boot.heap_bytes <= pc::layout::kHeapMaxBytes,
              "an accepted heap size is out of range");
  if (boot.cmos_seconds_of_day) {
    fuzz::check(*boot.cmos_seconds_of_day >= 0 && *boot.cmos_seconds_of_day < kSecondsPerDay,
                "an accepted time of day is out of range");
  }
  fuzz::check(boot.keys.empty() || boot.front == FrontKind::Headless,
              "a key script is taken for a front other than headless");
  fuzz::check(!boot.fullscreen || boot.front == FrontKind::Window,
              "fullscreen is taken for a front other than the window");
  fuzz::check(boot.layout == app::BootOptions{}.layout || boot.front == FrontKind::Window,
              "a key layout is taken for a front other than the window");
  fuzz::check(!boot.shots || boot.front != FrontKind::Terminal,
              "a shot folder is taken for the terminal front");
  fuzz::check(!boot.terminal_fallback || boot.front == FrontKind::Window,
              "a terminal stands in for a front other than the window");
  std::error_code error;
  if (boot.image) {
    fuzz::check(boot.drive_a.empty(), "an accepted line names a picture and a drive");
    fuzz::check(fs::is_regular_file(*boot.image, error), "an accepted picture is no regular file");
  } else {
    fuzz::check(fs::is_directory(boot.drive_a, error), "an accepted drive A: is no folder");
  }
  if (boot.shots) {
    fuzz::check(fs::is_directory(*boot.shots, error), "an accepted shot folder is not there");
  }
  if (boot.record) {
    const fs::path folder = boot.record->parent_path().empty() ? "." : boot.record->parent_path();
    fuzz::check(fs::is_directory(folder, error), "an accepted recording has no folder");
  }
  if (boot.login) {
    fuzz::check(lower_case_digest(boot.login->user_digest) &&
                    lower_case_digest(boot.login->pass_digest),
                "an accepted login file gives a check value that is not a digest");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Sandbox sandbox;
  if (size == 0 || std::find(data + 1, data + size, '/') != data + size) return 0;
  const app::HostEnvironment host{(data[0] & 1) != 0, (data[0] & 2) != 0};
  const std::vector<std::string> args = arguments(data + 1, size - 1);
  try {
    check_accepted(app::parse_command_line(args, host));
  } catch (const app::UsageError& refused) {
    check_refusal(refused);
  }
  sandbox.tidy();
  return 0;
}
