/*
 * Checks that a terminal session puts a pseudo-terminal into raw mode and gives it back as it was,
 * however the process ends. Each test opens a fresh pair, saves the slave's settings and builds
 * the session on the slave. The master side plays the terminal: replies are written there and the
 * session's output is read back from it.
 */
#include "front/terminal/terminal_session.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace front::terminal {
namespace {

class Pty : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  termios now() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  void expect_restored() const {
    termios t = now();
    EXPECT_EQ(t.c_lflag, before_.c_lflag);
    EXPECT_EQ(t.c_iflag, before_.c_iflag);
    EXPECT_EQ(t.c_oflag, before_.c_oflag);
    EXPECT_EQ(t.c_cc[VMIN], before_.c_cc[VMIN]);
  }
  // Collects output until 50 ms pass with nothing new. What it returns is consumed, so a later
  // call sees only newer bytes.
  std::string drain() const {
    std::string out;
    char buffer[4096];
    for (;;) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) return out;
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return out;
      out.append(buffer, size_t(n));
    }
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
};

TEST_F(Pty, RawWhileTheSessionLivesRestoredAfter) {
  {
    TerminalSession session(slave_, slave_);
    termios raw = now();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
    EXPECT_EQ(raw.c_oflag, before_.c_oflag);  // output processing stays as it was
    // Emptied while the session lives, so the cursor-on sequence found after the block can only
    // come from its end.
    EXPECT_NE(drain().find("\x1b[?25l"), std::string::npos);
  }
  expect_restored();
  EXPECT_NE(drain().find("\x1b[?25h"), std::string::npos);
}

TEST_F(Pty, RestoredWhenTheProcessEndsWithoutUnwinding) {
  struct Ending {
    const char* name;
    std::function<void()> end;
    bool by_signal;
    int code;  // the signal, or the exit code
  };
  // None of these runs the session's destructor: std::exit does not unwind the stack either.
  const Ending endings[] = {
      {"SIGTERM", [] { raise(SIGTERM); }, true, SIGTERM},
      {"SIGHUP", [] { raise(SIGHUP); }, true, SIGHUP},
      {"abort", [] { std::abort(); }, true, SIGABRT},
      {"exit", [] { std::exit(3); }, false, 3},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Settings belong to the pseudo-terminal, not to a process, so the parent can check what the
      // child left behind.
      TerminalSession session(slave_, slave_);
      ending.end();
      _exit(99);  // not reached
    }
    drain();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (ending.by_signal) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), ending.code);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), ending.code);
    }
    expect_restored();
  }
}

TEST_F(Pty, KittyKeyboardIsSwitchedOnOnlyWhenTheTerminalAnswersForIt) {
  struct Case {
    const char* reply;
    bool kitty;
  };
  // The second terminal answers only the device attributes request, which shows that no keyboard
  // answer will come.
  for (Case c : {Case{"\x1b[?0u\x1b[?62c", true}, Case{"\x1b[?1;2c", false}}) {
    SCOPED_TRACE(c.reply);
    // The reply waits in the slave's input before the session starts; discarding pending input on
    // entering raw mode would lose it.
    ASSERT_EQ(write(master_, c.reply, strlen(c.reply)), ssize_t(strlen(c.reply)));
    std::string early;
    {
      TerminalSession session(slave_, slave_);
      EXPECT_EQ(session.enable_kitty_keyboard(std::chrono::milliseconds(500), early), c.kitty);
      std::string sent = drain();
      EXPECT_NE(sent.find("\x1b[?u\x1b[c"), std::string::npos);
      EXPECT_EQ(sent.find("\x1b[>15u") != std::string::npos, c.kitty);
    }
    // The bytes read while waiting are handed back whole, the recognised answers included.
    EXPECT_EQ(early, c.reply);
    EXPECT_EQ(drain().find("\x1b[<u") != std::string::npos, c.kitty);  // popped at the end
  }
}

}  // namespace
}  // namespace front::terminal
