// tovrek-digest: the check values of a user name and a password, taken as the
// code page 437 bytes that the viewer's German keyboard tables produce for
// them: printed as the build settings, or written as a login file.
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "common/arguments.h"
#include "common/output_file.h"
#include "common/password.h"
#include "common/tool_error.h"
#include "common/tool_main.h"
#include "keymap/quote.h"
#include "login/login_file.h"

namespace {

constexpr std::string_view kName = "tovrek-digest";

// The one list of tovrek-digest's options: the parser, --help, and through
// a test the README and the manual page follow it.
constexpr tool::OptionSpec kOptions[] = {
    {"--output", "FILE", "write a login file instead (mode 0600, FILE - for standard output) for "
                         "tovrek --login FILE and tovrek-seal --login FILE; the terminal then "
                         "asks for the password twice, and an empty password is refused"},
    {"--force", "", "replace an existing FILE"},
    {"--help", "", "this help"},
    {"--version", "", "the version"},
    {"-h", "", ""},
};

const std::string kUsage =
    std::string(
        "usage: tovrek-digest [--output FILE [--force]]\n"
        "Reads a user name and a password (from the terminal, the password without\n"
        "echo, or as two lines on standard input when that is no terminal).\n"
        "Without --output it prints the CMake settings that make a build of the viewer\n"
        "accept them:\n"
        "  -DTOVREK_USER_DIGEST=<hex> -DTOVREK_PASS_DIGEST=<hex>\n") +
    tool::option_list(kOptions) +
    "Only characters that the viewer's German keyboard tables can type are allowed,\n"
    "at most 255 of them.\n";

// Holds the converted keyboard bytes, not the UTF-8 that was read; both readers below pass their
// lines through typed_bytes first. Secret cannot be copied, so neither can this.
struct Credentials {
  tool::Secret user{tool::kMaxTypedChars};
  tool::Secret pass{tool::kMaxTypedChars};
};

// Two lines of standard input: no terminal is there to ask.
Credentials read_two_lines() {
  // The flags mark a line that is absent, not one that is empty: an empty line passes here, and
  // whether an empty password is allowed is left to the caller.
  bool user_missing = false, pass_missing = false;
  tool::Secret user = tool::read_secret_line(STDIN_FILENO, "standard input", &user_missing);
  tool::Secret pass = tool::read_secret_line(STDIN_FILENO, "standard input", &pass_missing);
  if (user_missing || pass_missing) {
    throw tool::ToolError("expected a user name and a password, one per line");
  }
  return {tool::typed_bytes(user, "user name"), tool::typed_bytes(pass, "password")};
}

// Prompts go to /dev/tty rather than standard output, so redirecting the output captures only the
// result. If a conversion throws, `terminal` is destroyed during unwinding, and echo is back
// before tool_main prints the message.
Credentials ask_on_terminal(bool confirm) {
  tool::QuietTerminal terminal("give the user name and password as two lines on standard input");
  tool::Secret user = terminal.ask_echoed("User: ");
  tool::Secret pass =
      confirm ? terminal.ask_twice("Pass: ", "Pass again: ") : terminal.ask("Pass: ");
  return {tool::typed_bytes(user, "user name"), tool::typed_bytes(pass, "password")};
}

// The warning goes to standard error and does not stop the run. It counts converted bytes, one per
// character: seven characters get it, eight do not. User name and password each have their own
// number of rounds, taken from the login constants.
login::CheckValues check_values(const Credentials& typed) {
  tool::warn_if_short(kName, typed.pass);
  return {tool::hex(tool::sha256_chain(typed.user, login::kUserHashRounds)),
          tool::hex(tool::sha256_chain(typed.pass, login::kPassHashRounds))};
}

void write_login_file(const std::string& output, bool force) {
  // Checked before anything is asked, so a refused output costs the user no typing. The list of
  // inputs is empty because this tool reads no input file.
  tool::check_output(output, force, {});
  // The password is asked twice here, since a typing mistake would otherwise be stored unnoticed
  // in the file.
  const Credentials typed = isatty(STDIN_FILENO) == 1 ? ask_on_terminal(true) : read_two_lines();
  if (typed.pass.empty()) throw tool::ToolError("the password is empty");
  const std::string text = login::format_login_file(check_values(typed));
  // Mode 0600 lets only the owner read and write the file; `force` is passed on because
  // write_output applies it again when renaming.
  tool::write_output(output, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, 0600,
                     force);
  if (!tool::is_standard_stream(output)) {
    std::cerr << kName << ": wrote the login file " << keymap::quoted(output) << '\n';
  }
}

// Prints one line with both settings, each value 64 hex digits. The password is asked only once,
// and an empty one gets the warning but is not refused.
void print_settings() {
  const Credentials typed = isatty(STDIN_FILENO) == 1 ? ask_on_terminal(false) : read_two_lines();
  const login::CheckValues values = check_values(typed);
  std::cout << "-D" << login::kUserSetting << "=" << values.user_digest << " -D"
            << login::kPassSetting << "=" << values.pass_digest << '\n';
}

int run(int argc, char** argv) {
  const tool::Arguments arguments = tool::split_arguments(argc, argv, kOptions);
  // Comes before the other checks, so --help together with a stray argument prints the usage
  // instead of an error.
  if (tool::answered_help_or_version(arguments, kName, kUsage)) return 0;
  if (!arguments.positional.empty()) {
    throw tool::UsageError("unexpected argument " + keymap::quoted(arguments.positional.front()));
  }
  const std::optional<std::string> output = arguments.value("--output");
  // Without --output there is no file to replace; the UsageError ends the tool with status 2.
  if (arguments.has("--force") && !output) throw tool::UsageError("--force goes with --output");
  if (output) {
    write_login_file(*output, arguments.has("--force"));
  } else {
    print_settings();
  }
  return 0;
}

}  // namespace

// The 0 from run is not final: tool_main flushes standard output afterwards and returns 1 if the
// settings could not be written.
int main(int argc, char** argv) { return tool::tool_main(kName, kUsage, run, argc, argv); }
