/*
 * Runs a tovrek executable through the shell and returns its exit code and everything it printed.
 * Arguments, settings and paths become quoted words of one command line, whose three standard
 * streams are redirected to files. Those files sit in a temporary folder that must outlive the
 * reading of the results.
 */
#include "app_process.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_folder.h"

namespace scenario {

namespace {

std::string quoted(const std::string& arg) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped one
  // and reopens it: it's becomes 'it'\''s'.
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ProcessResult run_tovrek(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::string& input) {
  return run_tovrek_at(TOVREK_BINARY_DIR "/src/app/tovrek", args, env, input);
}

ProcessResult run_tovrek_at(const std::filesystem::path& binary,
                            const std::vector<std::string>& args,
                            const std::vector<std::string>& env, const std::string& input) {
  const test_support::TempFolder folder("tovrek-proc");
  const std::filesystem::path& dir = folder.path();
  // The unnamed stream closes at the end of this statement, so the input is complete before the
  // command starts.
  std::ofstream(dir / "in", std::ios::binary) << input;
  // No display, so the choice of front is the same on every machine.
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY";
  const auto add = [&command](const char* separator, const std::string& word) {
    command += separator;
    command += quoted(word);
  };
  // Settings go before the binary, because env takes the first word without an equals sign as the
  // program.
  for (const std::string& setting : env) add(" ", setting);
  add(" ", binary.string());
  for (const std::string& arg : args) add(" ", arg);
  add(" <", (dir / "in").string());
  add(" >", (dir / "out").string());
  add(" 2>", (dir / "err").string());
  int status = std::system(command.c_str());
  ProcessResult result;
  // The status is a packed wait status; without a normal exit there is no code to unpack, hence
  // -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_all(dir / "out");
  result.err = read_all(dir / "err");
  return result;
}

}  // namespace scenario
