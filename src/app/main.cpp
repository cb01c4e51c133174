// tovrek: boots the hosted PC and runs the viewer in it.
#include <iostream>
#include <string>
#include <vector>

#include "app/boot.h"
#include "app/options.h"
#include "app/secret_guard.h"
#include "front/messages.h"

int main(int argc, char** argv) {
  // This must run before the arguments are parsed, because parsing may already read a key script
  // with a password; from here on, its handlers for terminating signals wipe the listed secrets.
  app::guard_secrets();
  app::CommandLine line;
  try {
    line = app::parse_command_line(std::vector<std::string>(argv + 1, argv + argc),
                                   app::current_environment());
  } catch (const app::UsageError& error) {
    std::cerr << "tovrek: " << error.what() << '\n';
    return app::kUsageExitCode;
  }
  if (line.help) {
    std::cout << app::usage_text();
    return 0;
  }
  if (line.version) {
    std::cout << app::version_text();
    return 0;
  }
  pc::RunResult result;
  try {
    result = app::boot_and_run(line.boot);
  } catch (const app::BootError& error) {
    std::cerr << "tovrek: " << error.what() << '\n';
    // A run that cannot start ends with the same status as a command line that cannot run.
    return app::kUsageExitCode;
  }
  for (const std::string& echoed : front::counted_lines(result.echoed_lines)) {
    std::cerr << echoed << '\n';
  }
  // The fronts showed this beside the viewer's messages; a script sees it here.
  if (!result.echoed_lines.empty()) {
    std::cerr << "tovrek: " << front::explain(result.echoed_lines, app::picture_on_host(line.boot))
              << '\n';
  }
  if (!result.message.empty()) std::cerr << "tovrek: " << result.message << '\n';
  // The status is the run's own: echoed lines and a message add text on stderr but do not change
  // it.
  return result.exit_code;
}
