// tovrek's terminal front on a pseudo-terminal that answers the start-up
// queries as a given terminal does: the picture must come in the best form
// that terminal shows (sixels, 256-colour cells, 16 colours), and the trace
// must name the choice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "real_client.h"

namespace realclient {
namespace {

using namespace std::chrono_literals;

struct Profile {
  const char* name;
  const char* term;
  // Each query the terminal answers, with its answer; the device attributes
  // request ("\x1b[c") is answered last.
  std::map<std::string, std::string> answers;
  const char* colours_traced;
  const char* picture_traced;
};

// A terminal on the master side of a pseudo-terminal with tovrek on the other.
class FakeTerminal {
 public:
  FakeTerminal(const Profile& profile, const TempDir& dir) : profile_(profile) {
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 56;
    size.ws_xpixel = 1000;
    size.ws_ypixel = 56 * 20;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", profile.term, 1);
      unsetenv("COLORTERM");
      setenv("TOVREK_TRACE", "terminal", 1);
      std::string err = (dir.path() / "err").string();
      if (!freopen(err.c_str(), "w", stderr)) _exit(127);
      execl(tovrek_path().c_str(), "tovrek", "--front", "terminal", nullptr);
      _exit(127);
    }
  }
  ~FakeTerminal() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }

  // Reads what tovrek writes, answering its queries, until `done` holds of
  // what came since `from` or `timeout` passes.
  bool read_until(size_t from, const std::function<bool(std::string_view)>& done,
                  std::chrono::milliseconds timeout = 30s) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done(std::string_view(output_).substr(from))) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd ready{master_, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0) return false;
      char buffer[65536];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, size_t(n));
      answer();
    }
    return true;
  }
  // Reads (and answers) until nothing came for `quiet`, at most 60 s.
  void read_until_quiet(std::chrono::milliseconds quiet) {
    auto until = std::chrono::steady_clock::now() + 60s;
    size_t before = 0;
    do {
      before = output_.size();
      read_until(
          before, [](std::string_view) { return false; }, quiet);
    } while (output_.size() > before && std::chrono::steady_clock::now() < until);
  }
  bool shows(std::string_view text, size_t from = 0) {
    return read_until(from, [&](std::string_view out) { return out.find(text) != out.npos; });
  }
  void type(const std::string& text) {
    ASSERT_EQ(write(master_, text.data(), text.size()), ssize_t(text.size()));
  }
  size_t received() const { return output_.size(); }
  const std::string& output() const { return output_; }
  std::optional<int> wait_for_exit() {
    eventually([&] {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = WEXITSTATUS(status);
      read_until(
          output_.size(), [](std::string_view) { return false; }, 50ms);
      return status_.has_value();
    });
    return status_;
  }

 private:
  void answer() {
    constexpr std::string_view kDeviceAttributes = "\x1b[c";
    size_t at = output_.find(kDeviceAttributes, answered_);
    if (at == std::string::npos) return;
    std::string reply;
    for (const auto& [query, answer] : profile_.answers) {
      if (query != kDeviceAttributes && output_.find(query, answered_) < at) reply += answer;
    }
    reply += profile_.answers.at(std::string(kDeviceAttributes));
    type(reply);
    answered_ = at + kDeviceAttributes.size();
  }

  const Profile& profile_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  size_t answered_ = 0;
  std::optional<int> status_;
};

// A sixel picture's start: DCS, numbers, q.
bool has_sixels(std::string_view out) {
  for (size_t at = out.find("\x1bP"); at != out.npos; at = out.find("\x1bP", at + 1)) {
    size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end != out.npos && out[end] == 'q') return true;
  }
  return false;
}

// The SGR colour parameters in `out` of the given kind: "5" for 256
// colours, "2" for direct colour.
size_t extended_colours(std::string_view out, const char* kind) {
  size_t n = 0;
  for (const char* start : {"38;", "48;"}) {
    std::string what = std::string(start) + kind + ";";
    for (size_t at = out.find(what); at != out.npos; at = out.find(what, at + 1)) ++n;
  }
  return n;
}

void PrintTo(const Profile& profile, std::ostream* out) { *out << profile.name; }

class TerminalAnswers : public testing::TestWithParam<Profile> {};

TEST_P(TerminalAnswers, ThePictureComesAsTheTerminalShowsItBest) {
  if (!std::filesystem::exists(tovrek_path())) GTEST_SKIP() << "tovrek is not built";
  const Profile& profile = GetParam();
  TempDir dir;
  FakeTerminal terminal(profile, dir);
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.shows("User: "))
      << testing::PrintToString(terminal.output()) << read_text(dir.path() / "err");
  // Keys typed before the program reads the line are lost: let it get there.
  std::this_thread::sleep_for(1s);
  terminal.type("demo\r");
  ASSERT_TRUE(terminal.shows("Pass: "));
  terminal.type("tovrek\r");
  const size_t picture_from = terminal.received();
  // The picture is drawn again while the viewer draws it, then no more.
  terminal.read_until_quiet(2s);
  const std::string shown = terminal.output().substr(picture_from);
  EXPECT_GT(shown.size(), 10000u) << read_text(dir.path() / "err");
  const std::string sixels = profile.picture_traced;
  EXPECT_EQ(has_sixels(shown), sixels.starts_with("sixels"));
  if (has_sixels(shown)) {
    size_t raster = shown.find("q\"1;1;");  // the picture's size in pixels
    ASSERT_NE(raster, shown.npos);
    int width = 0;
    int height = 0;
    ASSERT_EQ(std::sscanf(shown.c_str() + raster, "q\"1;1;%d;%d", &width, &height), 2);
    EXPECT_LE(width, 800);  // within the sixel geometry answered
    EXPECT_LE(height, 480);
    EXPECT_GT(width, 400);
  }
  // The cells' colours (a sixel picture's palette has numbers of its own).
  if (!has_sixels(shown) && std::string(profile.colours_traced).starts_with("16")) {
    EXPECT_EQ(extended_colours(shown, "5") + extended_colours(shown, "2"), 0u);
  } else if (!has_sixels(shown)) {
    EXPECT_GT(extended_colours(shown, "5"), 100u);
    EXPECT_EQ(extended_colours(shown, "2"), 0u);
  }
  terminal.type("x");
  EXPECT_EQ(terminal.wait_for_exit(), 0);
  const std::string err = read_text(dir.path() / "err");
  EXPECT_NE(err.find(std::string("colours: ") + profile.colours_traced), std::string::npos) << err;
  EXPECT_NE(err.find(std::string("picture: ") + profile.picture_traced), std::string::npos) << err;
}

const std::string kAttributesRequest = "\x1b[c";
const std::string kRgb = "\x1bP+q524742\x1b\\";
const std::string kTc = "\x1bP+q5463\x1b\\";
const std::string kColors = "\x1bP+q636f6c6f7273\x1b\\";
const std::string kSixelGeometry = "\x1b[?2;1;0S";

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalAnswers,
    testing::Values(
        // xterm -ti vt340: sixels in its attributes, its sixel limit answered
        Profile{"xterm_vt340",
                "xterm",
                {{kAttributesRequest, "\x1b[?63;1;2;4;6;9;15;16;22;28c"},
                 {kRgb, "\x1bP0+r524742\x1b\\"},
                 {kTc, "\x1bP0+r5463\x1b\\"},
                 {kColors, "\x1bP1+r636f6c6f7273=38\x1b\\"},
                 {kSixelGeometry, "\x1b[?2;0;800;480S"}},
                "16 colours",
                "sixels: the device attributes list sixel graphics (4), at most 800x480"},
        // xterm with 256 colours and no sixels
        Profile{"xterm_256",
                "xterm",
                {{kAttributesRequest, "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"},
                 {kRgb, "\x1bP0+r524742\x1b\\"},
                 {kTc, "\x1bP0+r5463\x1b\\"},
                 {kColors, "\x1bP1+r636f6c6f7273=323536\x1b\\"},
                 {kSixelGeometry, "\x1b[?2;3;0S"}},
                "256 colours",
                "symbols: the device attributes list no sixel graphics"},
        // a bare VT100: device attributes only
        Profile{"vt100",
                "vt100",
                {{kAttributesRequest, "\x1b[?1;2c"}},
                "16 colours",
                "symbols: the device attributes list no sixel graphics"}),
    [](const testing::TestParamInfo<Profile>& info) { return info.param.name; });

}  // namespace
}  // namespace realclient
