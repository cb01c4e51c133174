/*
 * Gives the command-line tools a shared frame: one function answers the help and version flags,
 * the other calls the tool's function and turns exceptions into messages and exit statuses.
 */
#include "tool_main.h"

#include <exception>
#include <iostream>

#include "tool_error.h"

namespace tool {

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
  try {
    return run(argc, argv);
  } catch (const UsageError& error) {
    // This handler has to stand before the general one, which would match a UsageError too.
    std::cerr << name << ": " << error.what() << "\n\n" << usage;
    return kUsageExitCode;
  } catch (const std::exception& error) {
    std::cerr << name << ": " << error.what() << '\n';
    return kFailureExitCode;
  }
}

}  // namespace tool
