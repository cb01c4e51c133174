/*
 * Runs the viewer without a display and checks what a run leaves: its exit code, error text, text
 * screens and pixels. Some tests start the built program with scenario::run_tovrek and read shot
 * files from a temporary folder, others call run_headless and pick shots by name, and one calls
 * app::boot_and_run in this process so that it can look at the file system in the middle of a run.
 * Key scripts drive the runs, and {shot name} in a script marks the moment a screen is kept.
 * Expected rows are built as UTF-8 text of 80 columns, so byte offsets and columns differ after a
 * frame glyph.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/boot.h"
#include "app_process.h"
#include "front/render.h"
#include "headless_run.h"
#include "pc/exit_status.h"
#include "support/png_chunks.h"
#include "support/temp_folder.h"

namespace {

using scenario::run_headless;

// Takes a string, not a char, because a frame glyph is three bytes in UTF-8. An `n` of zero or
// less gives an empty string.
std::string repeat(const char* glyph, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += glyph;
  return out;
}

// A line inside a double frame, `text` starting at 1-based `column`.
std::string framed(const std::string& text = "", int column = 2) {
  // Column 1 is the frame itself, so column 2 needs no padding and column 30 needs 28 spaces.
  // Lengths are counted in bytes: `text` must be ASCII, `column` at least 2, and padding and text
  // together at most 78, or the unsigned subtraction wraps.
  std::string inside = std::string(size_t(column - 2), ' ') + text;
  return "\u2551" + inside + std::string(78 - inside.size(), ' ') + "\u2551";
}

// A file that cannot be opened gives an empty vector, so callers check the size before they index.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(AppHeadless, WithoutTheInflateServiceOnlyTheHeaderIsShown) {
  test_support::TempFolder shots;
  scenario::ProcessResult result = scenario::run_tovrek(
      {"--front", "headless", "--no-inflate-service", "--shots", shots.path().string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(result.err.empty()) << result.err;
  // No key script is given and no shot is asked for by name; the run writes the exit shot by
  // itself.
  std::vector<std::string> lines = read_lines(shots.path() / "exit.txt");
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[0], "\u2554" + repeat("\u2550", 78) + "\u2557");
  EXPECT_EQ(lines[1], framed());
  EXPECT_EQ(lines[2], framed("Tovrek PNG Image Viewer", 30));
  EXPECT_EQ(lines[3], framed("The best way to view extendet (encrypted) PNG files", 17));
  EXPECT_EQ(lines[4], framed());
  // The glyph fills column 1 and 27 blanks fill columns 2 to 28, so the notice takes columns 29 to
  // 53. Its wording is left open: framing it again proves the rest of the row blank, and the two
  // checks on its ends prove that it is 25 wide.
  const std::string notice = lines[5].substr(3 + 27, 25);  // after the 3-byte frame glyph
  EXPECT_EQ(lines[5], framed(notice, 29));
  EXPECT_NE(notice.front(), ' ');
  EXPECT_NE(notice.back(), ' ');
  EXPECT_EQ(lines[6], framed());
  EXPECT_EQ(lines[7], framed());
  EXPECT_EQ(lines[8], "\u255A" + repeat("\u2550", 78) + "\u255D");
  for (size_t row = 9; row < 50; ++row) EXPECT_EQ(lines[row], std::string(80, ' ')) << row;

  front::RgbImage picture = scenario::read_png(shots.path() / "exit.png");
  ASSERT_EQ(picture.width, 640);
  // 640 pixels for 80 columns make a cell 8 wide, so this is x 32, y 11: column 4 of row 1,
  // counted from 0.
  const uint8_t* inside = picture.pixel(4 * 8, 1 * 8 + 3);  // a blank cell inside the frame
  EXPECT_EQ((front::Rgb{inside[0], inside[1], inside[2]}), front::kVgaColours[4]);
  // y 160 is row 20, well below the frame's last row 8, where the background is another colour.
  const uint8_t* below = picture.pixel(4 * 8, 20 * 8);
  EXPECT_EQ((front::Rgb{below[0], below[1], below[2]}), front::kVgaColours[0]);
}

// --image makes the file itself drive A:'s one file: nothing is staged, so no
// way out of the run can leave anything behind.
TEST(AppHeadless, ImageDriveStagesNothing) {
  test_support::TempFolder temp;
  std::filesystem::path image = temp.path() / "picture.png";
  std::ofstream(image) << "not even a PNG";
  std::filesystem::path private_temp = temp.path() / "tmp";
  std::filesystem::create_directory(private_temp);
  // The value is copied at once because setenv may invalidate the string getenv returned.
  // Afterwards the pointer is only tested for null, which tells an unset variable from an empty
  // one.
  const char* old_tmpdir = getenv("TMPDIR");
  std::string saved = old_tmpdir ? old_tmpdir : "";
  // Set before the boot, so that temporary files made under TMPDIR would land in this empty
  // folder. The picture lies outside it.
  setenv("TMPDIR", private_temp.c_str(), 1);
  app::BootOptions boot;
  boot.image = image;
  boot.keys = front::parse_key_script("demo\nwrong\n{shot picture}{Space}");
  bool empty_while_shown = false;
  // A look after the run alone would miss a file that was staged and then removed. If the shot is
  // never taken, the flag stays false and the test fails.
  boot.on_shot = [&](const std::string&, const pc::Screen&) {
    empty_while_shown = std::filesystem::is_empty(private_temp);
  };
  pc::RunResult result = app::boot_and_run(boot);
  // Put back before the checks, as the environment belongs to the whole process and later tests
  // share it.
  old_tmpdir ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
  EXPECT_EQ(result.exit_code, pc::exit_status::kNotPng) << result.message;
  EXPECT_TRUE(empty_while_shown);
  EXPECT_TRUE(std::filesystem::is_empty(private_temp));
  EXPECT_TRUE(std::filesystem::exists(image)) << "the image itself stays";
}

// Nothing ever writes to this pipe, so a run that opened it in the plain way would hang here
// instead of failing.
TEST(AppHeadless, ANamedPipeAsThePictureIsRefusedAtOnce) {
  test_support::TempFolder temp;
  std::filesystem::path pipe = temp.path() / "picture.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  scenario::ProcessResult result =
      scenario::run_tovrek({"--front", "headless", "--image", pipe.string()});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find(pipe.string() + ": not a regular file"), std::string::npos)
      << result.err;
}

// The script stops inside the user name with no Enter, so the login is still waiting for a key
// when the script runs out.
TEST(AppHeadless, ScriptEndingAtTheLoginStopsWith124) {
  scenario::ProcessResult result = scenario::run_tovrek({"--front", "headless", "--keys", "de"});
  EXPECT_EQ(result.exit_code, 124);
  EXPECT_NE(result.err.find("key script has ended"), std::string::npos) << result.err;
}

TEST(AppHeadless, ShotBeforeTheFirstKeyShowsTheLoginBox) {
  scenario::HeadlessRun run = run_headless("{shot login}");
  EXPECT_EQ(run.exit_code, 124);
  const scenario::HeadlessShot& login = run.shot("login");
  ASSERT_EQ(login.text.size(), 50u);
  // The 20 cells to the left are single bytes, so byte 20 is also column 20. The row adds up to 20
  // + 1 + 36 + 1 + 22 = 80 columns.
  EXPECT_EQ(login.text[20].substr(20),
            "\u2554" + repeat("\u2550", 36) + "\u2557" + std::string(22, ' '));
  EXPECT_EQ(login.text[22].substr(20 + 3, 30), "      ----==== Login ====---- ");
  EXPECT_EQ(login.text[24].substr(20 + 3, 7), " User: ");
  EXPECT_EQ(login.text[29].substr(20, 3), "\u255A");
  // Counted from 0: the frame is in column 20 and " User: " fills 21 to 27, which leaves the
  // cursor in column 28.
  EXPECT_EQ(login.cursor_column, 28);
  EXPECT_EQ(login.cursor_row, 24);
}

TEST(AppHeadless, TypedNameIsEchoedAndTheRunIsRepeatable) {
  scenario::HeadlessRun first = run_headless("demo{shot typed}");
  scenario::HeadlessRun second = run_headless("demo{shot typed}");
  const scenario::HeadlessShot& typed = first.shot("typed");
  ASSERT_EQ(typed.text.size(), 50u);
  EXPECT_EQ(typed.text[24].substr(20 + 3, 11), " User: demo");
  // Two separate runs of one script must agree in every pixel, both at the named shot and at the
  // end.
  EXPECT_EQ(typed.picture.rgb, second.shot("typed").picture.rgb);
  EXPECT_EQ(first.shot("exit").picture.rgb, second.shot("exit").picture.rgb);
}

}  // namespace

namespace {

// The viewers only read their file, so one the user may only read shows,
// as --image and on a drive folder alike.
TEST(AppHeadless, ReadOnlyImageIsStillShown) {
  const std::filesystem::path original =
      std::filesystem::path(TOVREK_SHARED_DIR) / "pngsuite" / "basn6a08.png";
  if (!std::filesystem::exists(original)) GTEST_SKIP() << "PngSuite not found at " << original;
  test_support::TempFolder temp;
  // The folder and file name are those of the demo drive, so one copy serves both as the image
  // and, through temp.path(), as the drive.
  std::filesystem::create_directories(temp.path() / "kwem");
  const std::filesystem::path image = temp.path() / "kwem" / "flag_M7c.png";
  std::filesystem::copy_file(original, image);
  std::filesystem::permissions(image, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  for (bool as_image : {true, false}) {
    // Made anew in each pass, so the second pass does not still carry the image of the first.
    scenario::HeadlessOptions options;
    (as_image ? options.image : options.drive_a) = as_image ? image : temp.path();
    scenario::HeadlessRun run = run_headless("demo\nwrong\n{shot picture}{Space}", options);
    ASSERT_EQ(run.exit_code, 0) << run.message;
    // front() is evaluated only when the check fails, and then there is at least one line.
    EXPECT_TRUE(run.echoed_lines.empty()) << as_image << run.echoed_lines.front();
    EXPECT_TRUE(run.shot("picture").graphics) << as_image;
  }
}

// A stream that breaks in the call that gives its first output never takes
// zlib's 32 KiB window, so a heap too small for the window still shows the
// viewer's own message.
TEST(AppHeadless, AStreamBrokenAtOnceNeedsNoWindowFromTheHeap) {
  const std::vector<uint8_t> ihdr{0, 0, 0, 8, 0, 0, 0, 8, 8, 6, 0, 0, 0};
  // A fixed block: a literal 0, then a match two bytes back.
  const std::vector<uint8_t> idat{0x78, 0x9C, 0x63, 0x00, 0x42};
  const std::vector<uint8_t> file =
      test_support::file_of({{"IHDR", ihdr}, {"IDAT", idat}, {"IEND", {}}});
  test_support::TempFolder temp;
  const std::filesystem::path image = temp.path() / "broken.png";
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  scenario::HeadlessOptions options;
  options.image = image;
  // The window alone would take 32768 of these 40000 bytes and leave 7232 for everything else.
  options.heap_bytes = 40000;
  scenario::HeadlessRun run = run_headless("demo\nwrong\n{shot picture}{Space}", options);
  EXPECT_EQ(run.exit_code, pc::exit_status::kPictureNotShown) << run.message;
  std::string echoed;
  // Joined so that one search covers all lines; the bar keeps them apart in a failure message.
  for (const std::string& line : run.echoed_lines) echoed += line + "|";
  EXPECT_NE(echoed.find(": unexpected end of file"), std::string::npos) << echoed << run.message;
  EXPECT_EQ(echoed.find("Runtime error"), std::string::npos) << echoed;
}

}  // namespace
