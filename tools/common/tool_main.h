#pragma once
#include <string_view>

namespace tool {

// Runs a tool's `run` and turns what it throws into the tools' exit
// statuses: a UsageError prints the message and the usage (exit 2), any
// other error its message (exit 1), each after the tool's name.
int tool_main(std::string_view name, std::string_view usage, int (*run)(int, char**), int argc,
              char** argv);

}  // namespace tool
