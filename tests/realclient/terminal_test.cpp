// tovrek in a tmux pane, typed at with send-keys, read with capture-pane.
#include <gtest/gtest.h>

#include "real_client.h"

namespace realclient {
namespace {

// The status clock's "[HH:MM:SS]".
std::string clock_text(const std::string& pane) {
  for (size_t at = pane.find('['); at != std::string::npos; at = pane.find('[', at + 1)) {
    std::string text = pane.substr(at, 10);
    bool digits = text.size() == 10 && text[9] == ']' && text[3] == ':' && text[6] == ':';
    for (int i : {1, 2, 4, 5, 7, 8}) digits = digits && std::isdigit(uint8_t(text[i]));
    if (digits) return text;
  }
  return "";
}

// Characters of the Unicode block elements (U+2580-U+259F) chafa draws with.
size_t block_symbols(const std::string& text) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    n += uint8_t(text[i]) == 0xE2 && uint8_t(text[i + 1]) == 0x96 && uint8_t(text[i + 2]) < 0xA0;
  }
  return n;
}

TEST(TerminalFront, LoginPictureAndHeaderInTmuxWithTheTerminalRestored) {
  if (!have_program("tmux")) GTEST_SKIP() << "tmux is not installed";
  if (!std::filesystem::exists(tovrek_path())) GTEST_SKIP() << "tovrek is not built";
  TempDir dir;
  TmuxPane pane;
  const std::string d = dir.path().string();
  pane.type("stty -g > " + d + "/before; " + tovrek_path().string() +
            " --front terminal; echo $? > " + d + "/rc; stty -g > " + d + "/after");
  pane.key("Enter");

  ASSERT_TRUE(eventually([&] { return pane.shows("User: "); })) << pane.capture();
  std::string login = pane.capture(true);
  EXPECT_NE(login.find("----==== Login ====----"), std::string::npos);
  EXPECT_NE(login.find("\u2554\u2550\u2550"), std::string::npos);  // the double frame, as Unicode
  EXPECT_NE(login.find("\x1b["), std::string::npos);               // in colour

  std::string first_clock = clock_text(pane.capture());
  ASSERT_FALSE(first_clock.empty()) << pane.capture();
  EXPECT_TRUE(eventually([&] { return clock_text(pane.capture()) != first_clock; },
                         std::chrono::seconds(5)))
      << "the clock stands at " << first_clock;

  pane.type("demo");
  pane.key("Enter");
  ASSERT_TRUE(eventually([&] { return pane.shows("Pass: "); }));
  pane.type("tovrek");
  ASSERT_TRUE(eventually([&] { return pane.shows("Pass: ****** "); })) << pane.capture();
  EXPECT_FALSE(pane.shows("*******"));
  EXPECT_FALSE(pane.shows("tovrek"));
  pane.key("Enter");

  // The picture: chafa's block symbols in colour, the login box gone.
  ASSERT_TRUE(eventually([&] {
    return !pane.shows("User: ") && block_symbols(pane.capture()) > 200;
  })) << pane.capture();
  EXPECT_NE(pane.capture(true).find("8;5;"), std::string::npos);  // tmux's 256 colours
  std::this_thread::sleep_for(std::chrono::seconds(1));

  pane.type("x");
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir.path() / "after"); }))
      << pane.capture();
  EXPECT_EQ(read_text(dir.path() / "rc"), "0\n");
  EXPECT_TRUE(pane.shows("Tovrek PNG Image Viewer")) << pane.capture();
  EXPECT_FALSE(pane.shows("User: "));
  EXPECT_EQ(read_text(dir.path() / "before"), read_text(dir.path() / "after"));
}

}  // namespace
}  // namespace realclient
