#pragma once
// A tmux server of the test's own with one pane.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "real_client.h"

namespace realclient {

constexpr const char* kShell = "bash --norc --noprofile";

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

}  // namespace realclient
