// tovrek: boots the hosted PC and runs the viewer in it.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/boot.h"
#include "app/options.h"
#include "app/secret_guard.h"
#include "front/messages.h"

namespace {

// Writes `text` to standard output; a write that fails (a full disk, a
// closed pipe) is an error of the run: one line, status 1.
int print(const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::cerr << "tovrek: cannot write to standard output: "
                << (n < 0 ? std::strerror(errno) : "nothing written") << '\n';
      return pc::exit_status::kStopped;
    }
    done += size_t(n);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  app::guard_secrets();
  app::CommandLine line;
  try {
    line = app::parse_command_line(std::vector<std::string>(argv + 1, argv + argc),
                                   app::current_environment());
  } catch (const app::UsageError& error) {
    std::cerr << "tovrek: " << error.what() << '\n';
    return app::kUsageExitCode;
  }
  if (line.help) return print(app::usage_text());
  if (line.version) return print(app::version_text());
  pc::RunResult result;
  try {
    result = app::boot_and_run(line.boot);
  } catch (const app::BootError& error) {
    std::cerr << "tovrek: " << error.what() << '\n';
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
  return result.exit_code;
}
