#pragma once
// A tmux server of the test's own with one 100x56 pane running bash.
#include <unistd.h>

#include <string>

#include "real_client.h"

namespace realclient {

class TmuxPane {
 public:
  TmuxPane() : tmux_("tmux -L tovrek-test-" + std::to_string(getpid()) + " -f /dev/null") {
    output_of(tmux_ + " new-session -d -x 100 -y 56 'bash --norc --noprofile' 2>&1");
  }
  ~TmuxPane() { output_of(tmux_ + " kill-server 2>&1"); }

  void type(const std::string& text) { output_of(tmux_ + " send-keys -l " + quoted(text)); }
  void key(const std::string& name) { output_of(tmux_ + " send-keys " + name); }
  // The pane's text, with colours when `escapes`.
  std::string capture(bool escapes = false) {
    return output_of(tmux_ + " capture-pane -p" + (escapes ? " -e" : "") + " -S 0 -E 55");
  }
  bool shows(const std::string& text) { return capture().find(text) != std::string::npos; }

 private:
  std::string tmux_;
};

}  // namespace realclient
