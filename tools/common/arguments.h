#pragma once
// The tools' command-line conventions: --option value and --option=value,
// "-" as a plain argument (standard input or output), "--" ends the options.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

struct ArgumentSpec {
  std::vector<std::string_view> valued;  // options that take a value
  std::vector<std::string_view> flags;   // options that take none
};

struct Arguments {
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> flags;
  std::vector<std::string> positional;

  bool has(std::string_view flag) const { return flags.count(flag) != 0; }
  std::optional<std::string> value(std::string_view option) const;
};

// Throws UsageError for an unknown option, a missing value, a value given to
// a flag, or an option given twice.
Arguments split_arguments(int argc, char** argv, const ArgumentSpec& accepted);

// "-" names standard input or output.
inline bool is_standard_stream(const std::filesystem::path& path) { return path == "-"; }

// "NAME VERSION", the line --version prints.
std::string version_line(std::string_view tool_name);

}  // namespace tool
