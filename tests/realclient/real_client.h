#pragma once
// Helpers for tests that drive the real tovrek executable through real
// clients (tmux, Xvfb with xdotool).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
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

#include "support/temp_folder.h"
#include "support/terminal_escapes.h"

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

using test_support::escapes_in;
using test_support::is_cursor_move_or_clearing;
using TempDir = test_support::TempFolder;

constexpr const char* kShell = "bash --norc --noprofile";

// A tmux server of its own with one pane running `command`.
class TmuxPane {
 public:
  TmuxPane(int columns, int rows, const std::string& command = kShell)
      : tmux_("tmux -L tovrek-test-" + std::to_string(getpid()) + "-" +
              std::to_string(next_server_++) + " -f /dev/null") {
    output_of(tmux_ + " new-session -d -x " + std::to_string(columns) + " -y " +
              std::to_string(rows) + " " + quoted(command) + " 2>&1");
  }
  ~TmuxPane() { output_of(tmux_ + " kill-server 2>&1"); }

  void type(const std::string& text) { output_of(tmux_ + " send-keys -l " + quoted(text)); }
  void key(const std::string& name) { output_of(tmux_ + " send-keys " + name); }
  // The pane's visible text, with colours when `escapes`.
  std::string capture(bool escapes = false) {
    return output_of(tmux_ + " capture-pane -p" + (escapes ? " -e" : ""));
  }
  // The whole history and the visible text.
  std::string everything() { return output_of(tmux_ + " capture-pane -p -S - -E -"); }
  bool shows(const std::string& text) { return capture().find(text) != std::string::npos; }
  void resize(int columns, int rows) {
    output_of(tmux_ + " resize-window -x " + std::to_string(columns) + " -y " +
              std::to_string(rows));
  }
  // Everything written to the pane from now on goes to `path`.
  void record_output(const std::filesystem::path& path) {
    output_of(tmux_ + " pipe-pane -o " + quoted("cat >> " + quoted(path.string())));
  }

 private:
  static inline int next_server_ = 0;
  std::string tmux_;
};

// An X server of its own. Each test process picks its own display number:
// servers that search for a free one at the same time (-displayfd) can race
// and fail when tests run in parallel.
class Xvfb {
 public:
  Xvfb() {
    const int first = 100 + int(getpid() % 400) * 8;
    for (int display = first; display < first + 8 && display_.empty(); ++display) start(display);
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }
  // A command run against this display.
  std::string run(const std::string& command) const {
    return output_of("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
  }

 private:
  // Starts a server on `display` and waits until its socket is there; leaves
  // display_ empty when the number is taken or the server does not come up.
  void start(int display) {
    std::string name = ":";
    name += std::to_string(display);
    const std::filesystem::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
    if (std::filesystem::exists(socket) ||
        std::filesystem::exists("/tmp/.X" + std::to_string(display) + "-lock")) {
      return;
    }
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      // -noreset: by default the server resets whenever its last client
      // leaves, and a client that connects meanwhile finds no display.
      execlp("Xvfb", "Xvfb", name.c_str(), "-noreset", "-screen", "0", "1920x1200x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) return;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;  // it gave up: number taken
      // The socket comes before the server answers; a client that connects
      // in between finds no display.
      if (std::filesystem::exists(socket) && answers(name)) {
        pid_ = pid;
        display_ = name;
        return;
      }
      usleep(50'000);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }

  static bool answers(const std::string& display) {
    return !output_of("DISPLAY=" + display + " xdotool getdisplaygeometry 2>/dev/null").empty();
  }

  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace realclient
