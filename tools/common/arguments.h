#pragma once
// The tools' command-line conventions: --option value and --option=value,
// "-" as a plain argument (standard input or output), "--" ends the options.
// Each tool's options stand in one table, from which both the parser and
// the option list of --help are made.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

struct OptionSpec {
  std::string_view name;   // "--decoy"
  std::string_view value;  // what it takes ("FILE"); empty for a flag
  std::string_view help;   // one sentence for --help; empty: accepted, not listed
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
Arguments split_arguments(int argc, char** argv, std::span<const OptionSpec> options);

// The listed options, one a line: name and value, then the help wrapped
// beside them.
std::string option_list(std::span<const OptionSpec> options);

// "-" names standard input or output.
inline bool is_standard_stream(const std::filesystem::path& path) { return path == "-"; }

// "NAME VERSION", the line --version prints.
std::string version_line(std::string_view tool_name);

}  // namespace tool
