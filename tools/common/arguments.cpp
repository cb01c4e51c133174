/*
 * Sorts a command line into valued options, flags and positional arguments, guided by the names
 * the calling tool accepts. Errors are thrown as UsageError at the first offending argument, so a
 * caller gets either a complete result or none.
 */
#include "common/arguments.h"

#include <algorithm>

#include "common/tool_error.h"

namespace tool {

namespace {

bool listed(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// An option that wasn't given yields nullopt, while "--name=" yields an empty string; callers can
// tell the two apart.
std::optional<std::string> Arguments::value(std::string_view option) const {
  const auto found = values.find(option);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

Arguments split_arguments(int argc, char** argv, const ArgumentSpec& accepted) {
  Arguments arguments;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_ended || arg == "-" || !arg.starts_with("-")) {
      arguments.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const size_t equals = arg.find('=');
    // Only the first '=' splits: "--name=a=b" gives "--name" and "a=b". Without one, substr(0,
    // npos) is the whole argument.
    const std::string name = arg.substr(0, equals);
    if (listed(accepted.valued, name)) {
      if (equals == std::string::npos && i + 1 == argc) throw UsageError(name + " needs a value");
      // The separate form consumes the next argument whatever it looks like, even "--" or one
      // starting with a dash.
      const std::string value = equals == std::string::npos ? argv[++i] : arg.substr(equals + 1);
      if (!arguments.values.emplace(name, value).second) {
        throw UsageError(name + " is given more than once");
      }
    } else if (listed(accepted.flags, name)) {
      if (equals != std::string::npos) throw UsageError(name + " takes no value");
      arguments.flags.insert(name);
    } else {
      throw UsageError("unknown option " + name);
    }
  }
  return arguments;
}

std::string version_line(std::string_view tool_name) {
  return std::string(tool_name) + " " + TOVREK_VERSION;
}

}  // namespace tool
