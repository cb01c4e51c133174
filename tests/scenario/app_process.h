#pragma once
// Runs the real tovrek executable of this build.
#include <filesystem>
#include <string>
#include <vector>

namespace scenario {

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// `env`: extra NAME=VALUE settings for the process; `input`: its standard
// input. There is no display.
ProcessResult run_tovrek(const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, const std::string& input = "");
// The same with another copy of the executable.
ProcessResult run_tovrek_at(const std::filesystem::path& binary,
                            const std::vector<std::string>& args,
                            const std::vector<std::string>& env = {},
                            const std::string& input = "");

}  // namespace scenario
