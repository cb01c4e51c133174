/*
 * Runs TerminalSession on a pseudo-terminal: the session gets the slave side, and the test reads
 * and writes the master side as the terminal would. The tests compare the terminal's settings with
 * those saved before the session and look for the escape sequences written on entry and exit.
 * Endings that run no destructor, such as signals and exit(), happen in a forked child, whose
 * result comes back through its wait status.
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
    // Saved before a session touches the terminal; expect_restored() compares with it.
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
  // Reads until the master has been silent for 50 ms. Polling first keeps read() from blocking for
  // ever, and whatever is read is gone, so the next drain() holds only later output.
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

// What a run wrote ends on the main screen, after the alternate one was
// cleared: nothing of it stays on the terminal.
void expect_left_cleared(const std::string& written) {
  size_t entered = written.rfind("\x1b[?1049h");
  // The last occurrences count, as a run may enter more than once. A missing clear is npos, the
  // largest value, and so fails the comparison with left.
  size_t cleared = written.rfind("\x1b[2J");
  size_t left = written.rfind("\x1b[?1049l");
  ASSERT_NE(entered, std::string::npos) << testing::PrintToString(written);
  ASSERT_NE(left, std::string::npos) << testing::PrintToString(written);
  EXPECT_LT(entered, cleared);
  EXPECT_LT(cleared, left);
  EXPECT_NE(written.find("\x1b[?25h", cleared), std::string::npos);
}

TEST_F(Pty, RawWhileTheSessionLivesRestoredAfter) {
  {
    TerminalSession session(slave_, slave_, false);
    termios raw = now();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
    EXPECT_EQ(raw.c_oflag, before_.c_oflag);  // output processing stays as it was
    EXPECT_NE(drain().find("\x1b[?1049h\x1b[?25l"), std::string::npos);
  }
  expect_restored();
  // The entry was drained above, so this is the exit's output alone; the entry is put back in
  // front for the helper, which requires one.
  std::string left = drain();
  EXPECT_EQ(left.find("\x1b[?1049h"), std::string::npos);
  expect_left_cleared("\x1b[?1049h" + left);
}

TEST_F(Pty, ADumbTerminalGetsOnlyTheScreenCleared) {
  {
    TerminalSession session(slave_, slave_, true);
    EXPECT_EQ(drain(), "\x1b[H\x1b[2J");
  }
  expect_restored();
  EXPECT_EQ(drain(), "\x1b[H\x1b[2J");
}

TEST_F(Pty, RefusesAnOutputThatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  try {
    TerminalSession session(slave_, fds[1], false);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "standard output is not a terminal: the terminal front draws there (use --front "
                 "headless to run without one)");
  }
  close(fds[0]);
  close(fds[1]);
  // The constructor threw although its input was a real terminal, and that terminal must not be
  // left raw.
  expect_restored();
}

TEST_F(Pty, StoppedTheTerminalIsRestoredContinuedItIsRawAndRedrawn) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);  // a group of its own, which a stop signal stops
    TerminalSession session(slave_, slave_, false);
    // Uses up the redraw due at the start, so that a later true can come only from the stop and
    // continue.
    session.take_redraw();  // the first drawing's
    session.suspend();      // as a typed Ctrl+Z does
    termios t{};
    tcgetattr(slave_, &t);
    bool raw = !(t.c_lflag & (ICANON | ECHO));
    // A failed expectation in the child would not reach the parent's results, so the outcome
    // travels as the exit code.
    std::exit(raw && session.take_redraw() ? 0 : 1);  // leaves the terminal at exit
  }
  int status = 0;
  // WUNTRACED makes waitpid return for a stopped child too; without it the wait would last until
  // the child ended.
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  expect_restored();
  expect_left_cleared(drain());
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string resumed = drain();
  EXPECT_NE(resumed.find("\x1b[?1049h"), std::string::npos);
  expect_left_cleared(resumed);  // and left at its exit
}

TEST_F(Pty, RestoredWhenTheProcessEndsWithoutUnwinding) {
  struct Ending {
    const char* name;
    std::function<void()> end;
    bool by_signal;
    int code;  // the signal, or the exit code
  };
  // None of these runs the destructor of the local session: exit() skips automatic objects, and
  // the signals end the process.
  const Ending endings[] = {
      {"SIGTERM", [] { raise(SIGTERM); }, true, SIGTERM},
      {"SIGHUP", [] { raise(SIGHUP); }, true, SIGHUP},
      {"SIGPIPE", [] { raise(SIGPIPE); }, true, SIGPIPE},  // on the one list, as every ending signal
      {"abort", [] { std::abort(); }, true, SIGABRT},
      {"exit", [] { std::exit(3); }, false, 3},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TerminalSession session(slave_, slave_, false);
      ending.end();
      _exit(99);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    expect_left_cleared(drain());
    if (ending.by_signal) {
      // The parent must still see the signal itself, not an ordinary exit after the clean-up.
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), ending.code);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), ending.code);
    }
    expect_restored();
  }
}

TEST_F(Pty, AsksTheTerminalAndKeepsKeysTypedMeanwhile) {
  struct Case {
    const char* reply;
    bool ask_colours;
    bool kitty;
    ColourDepth depth;
  };
  // The x is a key typed among the replies. A flags answer of 0 still counts as kitty support, and
  // hex 38 is the 8 of RGB=8.
  const Case cases[] = {
      {"\x1b[?0ux\x1b[?62c", false, true, ColourDepth::Indexed16},
      // as xterm 379 answers with allowTcapOps: RGB=8, no Tc, colors=256
      {"\x1bP1+r524742=38\x1b\\x\x1bP0+r\x1b\\\x1bP1+r636f6c6f7273=323536\x1b\\"
       "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       true, false, ColourDepth::Truecolor},
  };
  for (Case c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.reply)));
    // Written before the session exists, so the switch to raw mode has to keep input that is
    // already waiting.
    ASSERT_EQ(write(master_, c.reply, strlen(c.reply)), ssize_t(strlen(c.reply)));
    std::string early;
    {
      TerminalSession session(slave_, slave_, false);
      DroppedSequence unfinished;
      TerminalReplies replies =
          session.query(c.ask_colours, std::chrono::milliseconds(500), early, unfinished);
      EXPECT_FALSE(unfinished.active());
      EXPECT_EQ(replies.kitty_flags.has_value(), c.kitty);
      EXPECT_EQ(colour_depth_from(replies, ColourDepth::Indexed16), c.depth);
      if (replies.kitty_flags) session.enable_kitty_keyboard();
      std::string sent = drain();
      std::string asked = c.ask_colours ? capability_query("RGB") + capability_query("Tc") +
                                              capability_query("colors")
                                        : "";
      EXPECT_NE(sent.find("\x1b[?u" + asked + std::string(kSixelGeometryQuery) + "\x1b[c"),
                std::string::npos);
      EXPECT_EQ(sent.find("\x1b[>15u") != std::string::npos, c.kitty);
    }
    EXPECT_EQ(early, "x");
    std::string left = drain();
    EXPECT_EQ(left.find("\x1b[<u") != std::string::npos, c.kitty);  // popped at the end
    if (c.kitty) {
      // The protocol keeps separate flags for the main and alternate screens, so the pop has to
      // come before the alternate one is left.
      EXPECT_LT(left.find("\x1b[<u"), left.find("\x1b[?1049l"));
    }
  }
}

}  // namespace
}  // namespace front::terminal
