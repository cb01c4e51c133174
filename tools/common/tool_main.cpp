#include "tool_main.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "tool_error.h"

namespace tool {

namespace {

// What was written to standard output reached it; a full disk or a closed
// pipe is a failure of the run, not a silent loss.
bool standard_output_flushed() {
  errno = 0;
  std::cout.flush();
  return static_cast<bool>(std::cout);
}

}  // namespace

bool answered_help_or_version(const Arguments& arguments, std::string_view name,
                              std::string_view usage) {
  if (arguments.has("--help") || arguments.has("-h")) {
    std::cout << usage;
    return true;
  }
  if (arguments.has("--version")) {
    std::cout << version_line(name) << '\n';
    return true;
  }
  return false;
}

int tool_main(std::string_view name, std::string_view usage, int (*run)(int, char**), int argc,
              char** argv) {
  int status = kFailureExitCode;
  try {
    status = run(argc, argv);
  } catch (const UsageError& error) {
    std::cerr << name << ": " << error.what() << "\n\n" << usage;
    return kUsageExitCode;
  } catch (const std::exception& error) {
    std::cerr << name << ": " << error.what() << '\n';
    status = kFailureExitCode;
  }
  if (!standard_output_flushed()) {
    const int error = errno;
    std::cerr << name << ": cannot write to standard output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
    return kFailureExitCode;
  }
  return status;
}

}  // namespace tool
