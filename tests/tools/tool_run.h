#pragma once
// Running the built tools as a user runs them: with a given standard input
// and no terminal, or on a pseudo terminal.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tool_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline const fs::path kSealTool = fs::path(TOVREK_BINARY_DIR) / "tools/seal/tovrek-seal";
inline const fs::path kDigestTool = fs::path(TOVREK_BINARY_DIR) / "tools/digest/tovrek-digest";

Bytes read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const std::string& text);
std::string read_text(const fs::path& path);

// A private folder that also lists what it holds.
class TempDir : public test_support::TempFolder {
 public:
  TempDir() : TempFolder("tool_test") {}
  std::vector<std::string> names() const;
};

struct ToolRun {
  int exit_code = -1;  // 128 + the signal when one ended it
  std::string out;
  std::string err;
  long peak_kib = 0;  // the program's largest resident set, in KiB
};

// Runs a program with the given standard input and no controlling terminal;
// its output is collected outside the folders the test looks at.
ToolRun run_program(const fs::path& program, const std::vector<std::string>& args,
                    const std::string& input = "");

// A program on a pseudo terminal, started but not waited for.
struct TerminalChild {
  pid_t pid = -1;
  int master = -1;
  std::string transcript;

  // Reads until the transcript ends with `text` or the child closes the
  // terminal; false then.
  bool read_until(const std::string& text);
  void type(const std::string& text);
  // Whether the terminal echoes what is typed now.
  bool echoes() const;
  // Reads what is left and waits: the exit code, or 128 + the signal.
  int finish();
  // The terminal's foreground process group.
  pid_t foreground() const;
  // Whether the process is stopped (by job control or a signal).
  static bool stopped(pid_t process);
};

// `as_job`: as a job-control shell would start it, so that Ctrl+Z stops it;
// it then runs as the foreground group, beneath `pid`.
TerminalChild start_on_terminal(const fs::path& program, const std::vector<std::string>& args,
                                bool as_job = false);

struct TerminalRun {
  int exit_code = -1;
  std::string transcript;
};

// Runs the program on a pseudo terminal and answers its prompts in turn,
// each once the output ends with it (other lines may hold ": " too).
TerminalRun run_on_terminal(const fs::path& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& prompts,
                            const std::vector<std::string>& answers);

}  // namespace tool_test

namespace tool_test {

// An 8-bit RGBA PNG file through libpng's simplified API.
void write_rgba_png(const fs::path& path, uint32_t width, uint32_t height, const Bytes& rgba);

}  // namespace tool_test
