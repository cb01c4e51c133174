#pragma once
// Helpers for tests that drive the real tovrek executable through real
// clients (tmux, Xvfb with xdotool).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace realclient {

inline std::filesystem::path tovrek_path() {
  return std::filesystem::path(TOVREK_BINARY_DIR) / "src/app/tovrek";
}

inline bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command and returns what it printed.
inline std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls `done` until it holds or `timeout` passes.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// Escape sequences in what a terminal front wrote: each CSI with its final byte, and
// the introducers of the other kinds (DCS, APC, OSC, ...).
inline std::vector<std::string> escapes_in(const std::string& output) {
  std::vector<std::string> found;
  for (size_t at = output.find('\x1b'); at != std::string::npos; at = output.find('\x1b', at + 1)) {
    size_t end = at + 2;
    if (end <= output.size() && output[at + 1] == '[') {
      while (end < output.size() && output[end] >= 0x20 && output[end] <= 0x3F) ++end;
      ++end;  // the final byte
    }
    found.push_back(output.substr(at, end - at));
  }
  return found;
}

inline bool is_cursor_move_or_clearing(const std::string& escape) {
  if (escape.size() < 3 || escape[1] != '[' ||
      std::string("HJK").find(escape.back()) == std::string::npos) {
    return false;
  }
  return escape.substr(2, escape.size() - 3).find_first_not_of("0123456789;") == std::string::npos;
}

using TempDir = test_support::TempFolder;

}  // namespace realclient
