/*
 * Turns argv into an Arguments value and prints the matching --help text, both from one table of
 * OptionSpec entries. split_arguments looks each option up in the table, whose value field decides
 * whether it lands in values or in flags; everything else becomes positional. option_list walks
 * the same table and wraps each help text into the second column. Bad usage ends in a UsageError,
 * so a caller never sees a partly filled result.
 */
#include "common/arguments.h"

#include <algorithm>

#include "common/tool_error.h"
#include "keymap/quote.h"

namespace tool {

namespace {

// --help's layout: the option in the first column, its help wrapped in the
// second, within a terminal's 80 columns.
constexpr size_t kHelpColumn = 24;
constexpr size_t kLineWidth = 79;

const OptionSpec* find_option(std::span<const OptionSpec> options, std::string_view name) {
  const auto found = std::find_if(options.begin(), options.end(),
                                  [name](const OptionSpec& option) { return option.name == name; });
  return found == options.end() ? nullptr : &*found;
}

// `text` wrapped at spaces into lines of at most `width` characters.
std::vector<std::string_view> wrapped(std::string_view text, size_t width) {
  std::vector<std::string_view> lines;
  while (text.size() > width) {
    // A space at index `width` still counts, since the cut drops it and leaves exactly `width`
    // characters. A word longer than that is not split: the line runs on to the next space, or to
    // the end of the text.
    size_t cut = text.rfind(' ', width);
    if (cut == std::string_view::npos || cut == 0) cut = text.find(' ', width);
    if (cut == std::string_view::npos) break;
    lines.push_back(text.substr(0, cut));
    text.remove_prefix(cut + 1);
  }
  lines.push_back(text);
  return lines;
}

}  // namespace

std::optional<std::string> Arguments::value(std::string_view option) const {
  const auto found = values.find(option);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

Arguments split_arguments(int argc, char** argv, std::span<const OptionSpec> options) {
  Arguments arguments;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" is positional, as is all that follows "--", even if it begins with a dash.
    if (options_ended || arg == "-" || !arg.starts_with("-")) {
      arguments.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionSpec* option = find_option(options, name);
    if (option == nullptr) throw UsageError("unknown option " + keymap::quoted(name));
    if (!option->value.empty()) {
      if (equals == std::string::npos && i + 1 == argc) throw UsageError(name + " needs a value");
      // Without "=", the next argument is taken whatever it looks like, even one starting with
      // "-"; the ++i keeps the loop from reading it again. "--decoy=a=b" splits at the first "="
      // and gives "a=b".
      const std::string value = equals == std::string::npos ? argv[++i] : arg.substr(equals + 1);
      if (!arguments.values.emplace(name, value).second) {
        throw UsageError(name + " is given more than once");
      }
    } else {
      if (equals != std::string::npos) throw UsageError(name + " takes no value");
      if (!arguments.flags.insert(name).second) {
        throw UsageError(name + " is given more than once");
      }
    }
  }
  return arguments;
}

std::string option_list(std::span<const OptionSpec> options) {
  std::string list;
  for (const OptionSpec& option : options) {
    if (option.help.empty()) continue;
    // Appended in place: GCC 12 takes temporaries joined with + for
    // overlapping copies (a false -Wrestrict).
    std::string head = "  ";
    head += option.name;
    if (!option.value.empty()) head.append(" ").append(option.value);
    head += ' ';
    const std::vector<std::string_view> lines = wrapped(option.help, kLineWidth - kHelpColumn);
    list += head;
    // "  --decoy FILE " is 15 characters, so 9 spaces bring the help to column 24. A longer head
    // gets a line of its own.
    if (head.size() <= kHelpColumn) {
      list.append(kHelpColumn - head.size(), ' ');
    } else {
      list.append("\n").append(kHelpColumn, ' ');
    }
    for (size_t at = 0; at < lines.size(); ++at) {
      if (at > 0) list.append(kHelpColumn, ' ');
      list.append(lines[at]).append("\n");
    }
  }
  return list;
}

std::string version_line(std::string_view tool_name) {
  return std::string(tool_name) + " " + TOVREK_VERSION;
}

}  // namespace tool
