// The terminal as tovrek's second choice and as the place of the viewer's
// messages, in a tmux pane.
#include <gtest/gtest.h>

#include "pc/exit_status.h"
#include "real_client.h"

namespace realclient {
namespace {

class TerminalInTmux : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_program("tmux")) GTEST_SKIP() << "tmux is not installed";
    if (!std::filesystem::exists(tovrek_path())) GTEST_SKIP() << "tovrek is not built";
  }
  // Starts tovrek with `settings` and `args` in the pane, its stderr in
  // dir/err and its exit status in dir/rc.
  void start(const std::string& settings, const std::string& args) {
    const std::string d = dir_.path().string();
    pane_.type(settings + " ASAN_OPTIONS=detect_leaks=0 " + tovrek_path().string() + " " + args +
               " 2>" + d + "/err; echo $? >" + d + "/rc");
    pane_.key("Enter");
  }
  std::string exit_status() {
    eventually([&] { return std::filesystem::exists(dir_.path() / "rc"); });
    return read_text(dir_.path() / "rc");
  }

  TempDir dir_;
  TmuxPane pane_{100, 56};
};

// Without --front a display is tried first; when it is dead, standard input
// is a terminal and the viewer shows there, with a word on stderr why.
TEST_F(TerminalInTmux, ADeadDisplayFallsBackToTheTerminal) {
#ifndef TOVREK_HAVE_WINDOW
  GTEST_SKIP() << "this tovrek has no window front to fall back from";
#endif
  start("DISPLAY=:65000", "");
  ASSERT_TRUE(eventually([&] { return pane_.shows("User: "); })) << pane_.capture();
  pane_.key("C-c");
  EXPECT_EQ(exit_status(), "130\n");
  const std::string err = read_text(dir_.path() / "err");
  EXPECT_NE(err.find("cannot open a window"), std::string::npos) << err;
  EXPECT_NE(err.find("showing the viewer in this terminal"), std::string::npos) << err;
}

// A valid login on a plain picture: the encrypted viewer finds nothing to
// decrypt. The program's message and the host's reason stand on the bottom
// line while the program waits for its key, wrapped where the terminal is
// narrower.
TEST_F(TerminalInTmux, TheViewersMessageStandsOnTheBottomLine) {
  const std::filesystem::path plain =
      std::filesystem::path(TOVREK_BINARY_DIR) / "demo/pictures/decoy.png";
  if (!std::filesystem::exists(plain)) GTEST_SKIP() << "the demo pictures are not built";
  start("", "--front terminal " + plain.string());
  ASSERT_TRUE(eventually([&] { return pane_.shows("User: "); })) << pane_.capture();
  // Keys typed before the program reads the line are lost: let it get there.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  pane_.type("demo");
  pane_.key("Enter");
  ASSERT_TRUE(eventually([&] { return pane_.shows("Pass: "); })) << pane_.capture();
  pane_.type("tovrek");
  pane_.key("Enter");
  const std::string reason =
      "tovrek: this file holds no encrypted picture: seal it with tovrek-seal";
  ASSERT_TRUE(eventually([&] { return pane_.shows(reason); })) << pane_.capture();
  std::string screen = pane_.capture();
  EXPECT_NE(screen.find("a:\\kwem\\flag_M7c.png : unexpected end of file"), std::string::npos)
      << screen;
  // Narrower than the reason, the terminal shows it whole over two lines.
  pane_.resize(50, 56);
  EXPECT_TRUE(eventually([&] {
    return pane_.shows("encrypted picture: seal\nit with tovrek-seal");
  })) << pane_.capture();
  pane_.type("x");
  EXPECT_EQ(exit_status(), std::to_string(pc::exit_status::kPictureNotShown) + "\n");
  EXPECT_NE(read_text(dir_.path() / "err").find("unexpected end of file"), std::string::npos);
}

}  // namespace
}  // namespace realclient
