// tovrek in a tmux pane, typed at with send-keys, read with capture-pane.
#include <gtest/gtest.h>

#include "real_client.h"

namespace realclient {
namespace {

// The status clock's "[HH:MM:SS]".
std::string clock_text(const std::string& pane) {
  // Tries ten characters at each '[': in "[12:34:56]" the colons sit at 3 and 6 and the closing
  // bracket at 9. The length is tested first, so a '[' near the end of the text reads nothing past
  // it.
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
  // In UTF-8 these are E2 96 80 to E2 96 9F: the full block U+2588 is E2 96 88 and counts, while
  // the login frame's U+2550 is E2 95 90 and does not. The loop compares i + 2 with the size
  // because size() - 2 would wrap on shorter text.
  size_t n = 0;
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    n += uint8_t(text[i]) == 0xE2 && uint8_t(text[i + 1]) == 0x96 && uint8_t(text[i + 2]) < 0xA0;
  }
  return n;
}

// Rows that hold block symbols, counted from the top.
int picture_rows(const std::string& pane) {
  int rows = 0;
  std::istringstream lines(pane);
  for (std::string line; std::getline(lines, line);) rows += block_symbols(line) > 0;
  return rows;
}

// GTEST_SKIP returns from the function it stands in, so this is a macro for the test body; in a
// helper it would leave just the helper. The do-while makes it one statement that takes a
// semicolon.
#define SKIP_WITHOUT_TMUX_OR_TOVREK()                                                   \
  do {                                                                                  \
    if (!have_program("tmux")) GTEST_SKIP() << "tmux is not installed";                 \
    if (!std::filesystem::exists(tovrek_path())) GTEST_SKIP() << "tovrek is not built"; \
  } while (false)

// Types the demo login and waits for the picture (chafa's symbols).
void log_in_to_the_picture(TmuxPane& pane) {
  ASSERT_TRUE(eventually([&] { return pane.shows("User: "); })) << pane.capture();
  pane.type("demo");
  pane.key("Enter");
  ASSERT_TRUE(eventually([&] { return pane.shows("Pass: "); })) << pane.capture();
  pane.type("tovrek");
  pane.key("Enter");
  ASSERT_TRUE(eventually([&] {
    return !pane.shows("User: ") && block_symbols(pane.capture()) > 200;
  })) << pane.capture();
}

// Nothing of the run in the pane or its history: no box, no user name, no
// picture, no header.
void expect_nothing_of_the_run(TmuxPane& pane) {
  // The history is searched too, because output that scrolled off stays there. The lower-case
  // program name is not in the list: the shell's own command line holds it in the path.
  std::string all = pane.everything();
  for (const char* text : {"User: ", "demo", "Login", "Tovrek PNG Image Viewer", "\u2550"}) {
    EXPECT_EQ(all.find(text), std::string::npos) << text << " in\n" << all;
  }
  EXPECT_EQ(block_symbols(all), 0u) << all;
}

// A shell's line ends what it writes to a file.
bool written(const std::filesystem::path& path) {
  // The shell creates the file before the command writes to it, so existence proves nothing, but a
  // final newline does. A missing file reads as empty and gives false.
  std::string text = read_text(path);
  return !text.empty() && text.back() == '\n';
}

// The exit status is taken right after the run, before another command replaces it. dir/after is
// written last, so once it is complete dir/rc is too, and expect_ended_with needs to wait for that
// one file only.
std::string command_line(const TempDir& dir, const std::string& environment = "") {
  const std::string d = dir.path().string();
  return "stty -g > " + d + "/before; " + environment + tovrek_path().string() +
         " --front terminal; echo $? > " + d + "/rc; stty -g > " + d + "/after";
}

void expect_ended_with(const TempDir& dir, const std::string& rc) {
  ASSERT_TRUE(eventually([&] { return written(dir / "after"); }));
  EXPECT_EQ(read_text(dir.path() / "rc"), rc);
  EXPECT_EQ(read_text(dir.path() / "before"), read_text(dir.path() / "after"));
}

TEST(TerminalFront, LoginAndPictureThenNothingOfTheRunStays) {
  SKIP_WITHOUT_TMUX_OR_TOVREK();
  TempDir dir;
  TmuxPane pane(100, 56);
  pane.type(command_line(dir));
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
  // One star for each of the six letters of the password; the space after them and the check for
  // seven stars rule out more.
  ASSERT_TRUE(eventually([&] { return pane.shows("Pass: ****** "); })) << pane.capture();
  EXPECT_FALSE(pane.shows("*******"));
  EXPECT_FALSE(pane.shows("tovrek"));
  pane.key("Enter");

  // The picture: chafa's block symbols in colour, the login box gone.
  ASSERT_TRUE(eventually([&] {
    return !pane.shows("User: ") && block_symbols(pane.capture()) > 200;
  })) << pane.capture();
  // Matches both 38;5;n for the foreground and 48;5;n for the background.
  EXPECT_NE(pane.capture(true).find("8;5;"), std::string::npos);  // tmux's 256 colours
  std::this_thread::sleep_for(std::chrono::seconds(1));

  pane.type("x");
  expect_ended_with(dir, "0\n");
  expect_nothing_of_the_run(pane);
}

TEST(TerminalFront, CtrlCOverThePictureLeavesNothingInTheScrollback) {
  SKIP_WITHOUT_TMUX_OR_TOVREK();
  TempDir dir;
  TmuxPane pane(100, 56);
  pane.type(command_line(dir));
  pane.key("Enter");
  log_in_to_the_picture(pane);
  // An ASSERT in a called function ends just that function, so the test has to stop itself when
  // the login failed.
  if (HasFatalFailure()) return;
  pane.key("C-c");
  expect_ended_with(dir, "130\n");
  expect_nothing_of_the_run(pane);
}

TEST(TerminalFront, CtrlZStopsWithTheTerminalRestoredAndFgBringsTheRunBack) {
  SKIP_WITHOUT_TMUX_OR_TOVREK();
  TempDir dir;
  TmuxPane pane(100, 56);
  // One command a line: bash goes on with a list when a job of it stops.
  pane.type("stty -g > " + (dir / "before").string());
  pane.key("Enter");
  pane.type(tovrek_path().string() + " --front terminal");
  pane.key("Enter");
  ASSERT_TRUE(eventually([&] { return pane.shows("User: "); })) << pane.capture();
  pane.type("de");
  ASSERT_TRUE(eventually([&] { return pane.shows("User: de "); })) << pane.capture();

  pane.key("C-z");
  ASSERT_TRUE(eventually([&] { return pane.shows("Stopped"); })) << pane.capture();
  EXPECT_FALSE(pane.shows("User: "));
  pane.type("stty -g > " + (dir / "stopped").string());
  pane.key("Enter");
  ASSERT_TRUE(eventually([&] { return written(dir / "stopped"); }));
  // Taken while the job is stopped, so this shows that suspending, not ending, gave the settings
  // back.
  EXPECT_EQ(read_text(dir / "stopped"), read_text(dir / "before"));

  pane.type("fg");
  pane.key("Enter");
  // The whole screen again, the typed name kept, and keys go on.
  ASSERT_TRUE(eventually([&] { return pane.shows("User: de "); })) << pane.capture();
  EXPECT_TRUE(pane.shows("Tovrek PNG Image Viewer"));
  pane.type("mo");
  pane.key("Enter");
  ASSERT_TRUE(eventually([&] { return pane.shows("Pass: "); })) << pane.capture();
  pane.type("tovrek");
  pane.key("Enter");
  ASSERT_TRUE(eventually([&] { return block_symbols(pane.capture()) > 200; })) << pane.capture();
  pane.type("x");
  // The next line must go to the shell and not to the viewer, so the title has to be gone first.
  // It must also be the first command after fg, as $? holds the status of the last one.
  ASSERT_TRUE(eventually([&] { return !pane.shows("Tovrek PNG Image Viewer"); }));
  pane.type("echo $? > " + (dir / "rc").string() + "; stty -g > " + (dir / "after").string());
  pane.key("Enter");
  expect_ended_with(dir, "0\n");
}

TEST(TerminalFront, AResizeRedrawsThePictureWhole) {
  SKIP_WITHOUT_TMUX_OR_TOVREK();
  TempDir dir;
  TmuxPane pane(60, 30);
  pane.type(command_line(dir));
  pane.key("Enter");
  log_in_to_the_picture(pane);
  if (HasFatalFailure()) return;
  int small = picture_rows(pane.capture());
  EXPECT_LE(small, 30);

  pane.resize(120, 60);
  // The small pane has 30 rows, so more than 40 rows of symbols need a new drawing at the larger
  // size.
  ASSERT_TRUE(eventually([&] { return picture_rows(pane.capture()) > 40; }))
      << small << " rows before:\n"
      << pane.capture();
  // The wait above ends once 41 rows are seen, maybe in the middle of the drawing; the pause gives
  // it time to finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  pane.resize(50, 25);  // and smaller again: nothing of the larger one is left
  ASSERT_TRUE(eventually([&] { return picture_rows(pane.capture()) < 25; })) << pane.capture();
  pane.type("x");
  expect_ended_with(dir, "0\n");
}

TEST(TerminalFront, CtrlHDoesNotDeleteWhereBackspaceIsDelete) {
  SKIP_WITHOUT_TMUX_OR_TOVREK();
  TempDir dir;
  TmuxPane pane(100, 56);
  pane.type(command_line(dir));
  pane.key("Enter");
  ASSERT_TRUE(eventually([&] { return pane.shows("User: "); })) << pane.capture();
  pane.type("demo");
  pane.key("C-h");
  pane.key("BSpace");  // tmux sends 0x7F, the pane's erase character
  // Four letters and two keys leave "dem": only the 0x7F deleted. Had the 0x08 of Ctrl+H deleted
  // as well, the name would be "de".
  ASSERT_TRUE(eventually([&] { return pane.shows("User: dem "); })) << pane.capture();
  EXPECT_FALSE(pane.shows("User: de "));
  pane.key("C-c");
  expect_ended_with(dir, "130\n");
}

TEST(TerminalFront, StandardOutputThatIsNoTerminalGetsOneClearLine) {
  SKIP_WITHOUT_TMUX_OR_TOVREK();
  TempDir dir;
  TmuxPane pane(100, 56);
  const std::string d = dir.path().string();
  pane.type(tovrek_path().string() + " --front terminal > " + d + "/out 2> " + d +
            "/err; echo $? > " + d + "/rc");
  pane.key("Enter");
  ASSERT_TRUE(eventually([&] { return written(dir / "rc"); }));
  EXPECT_EQ(read_text(dir / "rc"), "2\n");
  EXPECT_EQ(read_text(dir / "err"),
            "tovrek: standard output is not a terminal: the terminal front draws there (use "
            "--front headless to run without one)\n");
  EXPECT_EQ(read_text(dir / "out"), "");
}

// The numbers of an SGR sequence ("\x1b[0;97;44m" -> 0, 97, 44).
std::vector<int> sgr_numbers(const std::string& escape) {
  std::vector<int> numbers;
  // Drops the two introducer characters and the final byte, so the escape needs at least three
  // characters. An empty field becomes 0 through atoi, and "\x1b[m" gives no numbers.
  std::istringstream fields(escape.substr(2, escape.size() - 3));
  for (std::string field; std::getline(fields, field, ';');)
    numbers.push_back(std::atoi(field.c_str()));
  return numbers;
}

// Numbers are judged singly: 38 and 48, which open the 256-colour and true-colour forms, lie
// outside the ranges, so "\x1b[38;5;4m" is refused at its first number. A sequence without numbers
// passes.
bool is_sixteen_colour_sgr(const std::string& escape) {
  for (int n : sgr_numbers(escape)) {
    bool plain = n == 0 || n == 5 || n == 7;
    bool colour = (n >= 30 && n <= 37) || (n >= 40 && n <= 47) || (n >= 90 && n <= 97) ||
                  (n >= 100 && n <= 107);
    if (!plain && !colour) return false;
  }
  return true;
}

// tovrek alone in the pane, started once its output is recorded.
struct RecordedRun {
  // Declared before the pane because the pane's command is built from its path; on destruction the
  // pane goes first, while the folder still exists.
  TempDir dir;
  TmuxPane pane;
  std::string log() { return read_text(dir / "output"); }

  // The command waits for dir/go, which is created only after recording was asked for, so that the
  // first bytes of the run are in the log too. The sleep at the end keeps the pane alive after the
  // viewer has left.
  explicit RecordedRun(const std::string& term)
      : pane(100, 56,
             "while [ ! -e " + (dir / "go").string() + " ]; do sleep 0.05; done; TERM=" + term +
                 " COLORTERM= " + tovrek_path().string() + " --front terminal; echo $? > " +
                 (dir / "rc").string() + "; sleep 30") {
    pane.record_output(dir / "output");
    std::ofstream(dir / "go").put('\n');
  }
};

TEST(TerminalFront, DumbTerminalGetsNoColoursAndOnlyCursorMovesAndClearing) {
  SKIP_WITHOUT_TMUX_OR_TOVREK();
  RecordedRun run("dumb");
  log_in_to_the_picture(run.pane);
  if (HasFatalFailure()) return;
  run.pane.type("x");
  ASSERT_TRUE(eventually([&] { return written(run.dir / "rc"); }));
  EXPECT_EQ(read_text(run.dir / "rc"), "0\n");
  std::vector<std::string> escapes = escapes_in(run.log());
  ASSERT_FALSE(escapes.empty());
  for (const std::string& escape : escapes) {
    EXPECT_TRUE(is_cursor_move_or_clearing(escape)) << testing::PrintToString(escape);
  }
}

TEST(TerminalFront, PlainXtermIsAskedWhatItCanDoThenGetsSixteenColours) {
  SKIP_WITHOUT_TMUX_OR_TOVREK();
  RecordedRun run("xterm");
  log_in_to_the_picture(run.pane);  // as symbols: tmux's attributes deny sixels
  if (HasFatalFailure()) return;
  run.pane.type("x");
  ASSERT_TRUE(eventually([&] { return written(run.dir / "rc"); }));
  std::string log = run.log();
  EXPECT_NE(log.find("\x1bP+q524742\x1b\\"), std::string::npos);  // RGB?
  EXPECT_NE(log.find("\x1b[c"), std::string::npos);
  size_t colour_sequences = 0;
  for (const std::string& escape : escapes_in(log)) {
    // Keeps the SGR sequences, a CSI that ends in m. The length test comes first and also meets
    // the need of sgr_numbers.
    if (escape.size() < 3 || escape[1] != '[' || escape.back() != 'm') continue;
    EXPECT_TRUE(is_sixteen_colour_sgr(escape)) << testing::PrintToString(escape);
    // A bare reset "\x1b[0m" has four characters and is not counted; "\x1b[31m" has five and is.
    // Otherwise resets alone could pass the limit below.
    colour_sequences += escape.size() > 4;
  }
  EXPECT_GT(colour_sequences, 10u);
}

}  // namespace
}  // namespace realclient
