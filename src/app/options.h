#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "app/boot.h"
#include "pc/exit_status.h"

namespace app {

// A command line that cannot run: one line for the user, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kUsageExitCode = pc::exit_status::kUsage;

// What the host offers, for the choice of front when --front is not given.
struct HostEnvironment {
  bool display = false;  // an X11 or Wayland display is set
  bool stdin_is_terminal = false;
};

HostEnvironment current_environment();

struct CommandLine {
  bool help = false;
  bool version = false;
  BootOptions boot;
};

// Parses and checks the arguments after the program name: option values
// (`--name value` or `--name=value`, each option once), the key script,
// that the drive folder or the picture (`--image FILE` or one plain
// argument) can be read, that the recording lands on no input of the run,
// and the front. Creates the shot folder once all of it is accepted. Throws
// UsageError.
CommandLine parse_command_line(const std::vector<std::string>& args, const HostEnvironment& host);

// Without --front: the window when a display is there and the window front
// is built in, else the terminal when standard input is one. Throws
// UsageError when neither fits.
FrontKind choose_front(const HostEnvironment& host);

std::string usage_text();
// Every name an option has, as the command line takes it.
std::vector<std::string> option_names();
std::string version_text();

}  // namespace app
