#pragma once
// Reading user names and passwords without leaving copies behind: lines are
// read with read(2), byte by byte, into wiping buffers (no stdio buffer sees
// them), and the terminal is asked without echo, its settings put back on
// every way out.
#include <termios.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/secret.h"

namespace tool {

// The longest line the viewer's line input keeps.
inline constexpr size_t kMaxTypedChars = 255;

// One line of `fd` without its line end ("\n" or "\r\n"); `what` names the
// source in messages. Nothing when the input ends before any byte. A line
// longer than a typeable one is refused without being kept.
Secret read_secret_line(int fd, const std::string& what, bool* ended = nullptr);

// The first line of a file ("-": standard input), read as above; `what`
// names the file in messages.
Secret read_first_line(const std::filesystem::path& file, const std::string& what);

// The controlling terminal, with echo off from construction to destruction.
class QuietTerminal {
 public:
  // Throws ToolError when there is no terminal; `advice` says what to do
  // instead.
  explicit QuietTerminal(const std::string& advice);
  ~QuietTerminal();
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

  // Writes `prompt` and reads one line; the line end the user types is shown.
  Secret ask(std::string_view prompt);
  // As ask, with what is typed shown (for a user name).
  Secret ask_echoed(std::string_view prompt);
  // Asks twice; the two answers must be equal.
  Secret ask_twice(std::string_view prompt, std::string_view again);

 private:
  int fd_ = -1;
  termios saved_{};
  termios quiet_{};
};

// Passwords shorter than this get a warning: they are found by trying.
inline constexpr size_t kShortPassword = 8;

// The warning on standard error, after the tool's name, for a password
// (typed bytes) shorter than kShortPassword.
void warn_if_short(std::string_view tool_name, const Secret& typed);

// The bytes the viewer's keyboard driver produces when `utf8` is typed: code
// page 437, every character one the German tables can type, at most
// kMaxTypedChars. `what` ("password", "user name") names it in messages.
Secret typed_bytes(const Secret& utf8, std::string_view what);

// SHA-256 applied `rounds` times, the first time to `bytes`.
Secret sha256_chain(const Secret& bytes, int rounds);

// Lower-case hexadecimal digits of the bytes.
std::string hex(const Secret& bytes);

}  // namespace tool
