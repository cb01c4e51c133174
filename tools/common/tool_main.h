#pragma once
#include <string_view>

#include "arguments.h"

namespace tool {

// Runs a tool's `run` and turns what it throws into the tools' exit
// statuses: a UsageError prints the message and the usage (exit 2), any
// other error its message (exit 1), each after the tool's name.
// Answers --help and -h with the usage and --version with the version line,
// on standard output; true when it did, and the tool then ends with 0.
bool answered_help_or_version(const Arguments& arguments, std::string_view name,
                              std::string_view usage);

int tool_main(std::string_view name, std::string_view usage, int (*run)(int, char**), int argc,
              char** argv);

}  // namespace tool
