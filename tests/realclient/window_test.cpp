// tovrek in a window on Xvfb, typed at with xdotool's raw X keycodes (which
// name key positions), its window compared with the headless front's shots.
#ifdef TOVREK_HAVE_WINDOW
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "front/messages.h"
#include "front/window/fit.h"
#include "pc/exit_status.h"
#include "pictures.h"
#include "real_client.h"

namespace realclient {
namespace {

// Share of the headless shot's pixels (from row `from_row` down) that the
// window shows in another colour, after scaling the shot as the window does.
double mismatch(const Picture& shot, const Picture& window, int from_row = 0) {
  front::window::Rect r =
      front::window::fit_picture(shot.width, shot.height, window.width, window.height);
  if (r.width == 0) return 1.0;
  size_t compared = 0;
  size_t different = 0;
  for (int y = from_row; y < shot.height; y += 3) {
    for (int x = 0; x < shot.width; x += 3) {
      int wx = r.x + int((x + 0.5) * r.width / shot.width);
      int wy = r.y + int((y + 0.5) * r.height / shot.height);
      const uint8_t* a = &shot.rgb[(size_t(y) * shot.width + x) * 3];
      const uint8_t* b = &window.rgb[(size_t(wy) * window.width + wx) * 3];
      int distance = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
      ++compared;
      different += distance > 48;
    }
  }
  return double(different) / double(compared);
}

// tovrek with `args` in a window, started in `dir`, its stderr in dir/window.log.
class WindowRun {
 public:
  WindowRun(const Xvfb& x, const TempDir& dir,
            const std::vector<std::string>& args = {"--front", "window"})
      : x_(x), dir_(dir) {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      setenv("DISPLAY", x.display().c_str(), 1);
      // The X and GL libraries that SDL loads keep allocations to the end,
      // some from modules already unloaded, which suppressions cannot name.
      const char* asan = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
      std::string log = (dir.path() / "window.log").string();
      if (!freopen("/dev/null", "r", stdin) || !freopen(log.c_str(), "w", stderr)) _exit(127);
      std::vector<char*> argv{const_cast<char*>("tovrek")};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(tovrek_path().c_str(), argv.data());
      _exit(127);
    }
    eventually([&] {
      window_ = x_.run("xdotool search --name 'Tovrek PNG Image Viewer' | head -1");
      while (!window_.empty() && window_.back() == '\n') window_.pop_back();
      return !window_.empty();
    });
  }
  ~WindowRun() {
    if (pid_ > 0 && !exit_code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool open() const { return !window_.empty(); }
  bool running() const { return pid_ > 0 && kill(pid_, 0) == 0 && !exit_code_; }
  // Presses and releases keys by X keycode.
  void keys(const std::string& keycodes) {
    x_.run("xdotool key --delay 40 --window " + window_ + " " + keycodes);
  }
  // Types `text` as the X server's keyboard layout types it.
  void type(const std::string& text) {
    x_.run("xdotool windowfocus --sync " + window_ + " type --delay 60 " + quoted(text));
  }
  // Presses and releases keys by keysym name, as the X server's layout has them.
  void press(const std::string& keysyms) {
    x_.run("xdotool windowfocus --sync " + window_ + " key --delay 60 " + keysyms);
  }
  std::optional<Picture> screenshot() {
    std::filesystem::path file = dir_.path() / "window.png";
    x_.run("import -window " + window_ + " " + file.string());
    return load_png(file);
  }
  std::optional<int> wait_for_exit(std::chrono::seconds timeout) {
    eventually(
        [&] {
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) == pid_) exit_code_ = WEXITSTATUS(status);
          return exit_code_.has_value();
        },
        timeout);
    return exit_code_;
  }

 private:
  const Xvfb& x_;
  const TempDir& dir_;
  pid_t pid_ = -1;
  std::string window_;
  std::optional<int> exit_code_;
};

// X keycodes (evdev): the keys of "demo", of "tovrek" and of "wrong".
constexpr const char* kDemo = "40 26 58 32";
constexpr const char* kTovrek = "28 32 55 27 26 45";
constexpr const char* kWrong = "25 27 32 57 42";
constexpr const char* kReturn = "36";
constexpr const char* kX = "53";
// Text rows of the login screen below the header, whose clock moves.
constexpr int kBelowHeaderRow = 9 * 8;

class WindowFront : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "xdotool", "import"}) {
      if (!have_program(program)) GTEST_SKIP() << program << " is not installed";
    }
    if (!std::filesystem::exists(tovrek_path())) GTEST_SKIP() << "tovrek is not built";
  }

  // Logs in with `password_keys` in a window; the window must show what the
  // headless front shows for `typed`, first the login box, then the picture.
  void login_and_compare(const char* password_keys, const std::string& typed) {
    TempDir dir;
    auto login = headless_shot(dir, "{shot login}", "login");
    auto picture = headless_shot(dir, "demo\n" + typed + "\n{shot picture}", "picture");
    ASSERT_TRUE(login && picture) << "headless shots missing";

    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    WindowRun run(x, dir);
    ASSERT_TRUE(run.open()) << read_text(dir.path() / "window.log") << "windows on " << x.display()
                            << ": " << x.run("xwininfo -root -children") << "tovrek "
                            << (run.running() ? "still runs" : "has ended");
    std::optional<Picture> shown;
    EXPECT_TRUE(eventually([&] {
      shown = run.screenshot();
      return shown && mismatch(*login, *shown, kBelowHeaderRow) < 0.005;
    })) << "login box: "
        << (shown ? mismatch(*login, *shown, kBelowHeaderRow) : 1.0);

    run.keys(kDemo + std::string(" ") + kReturn + " " + password_keys + " " + kReturn);
    EXPECT_TRUE(eventually([&] {
      shown = run.screenshot();
      return shown && mismatch(*picture, *shown) < 0.01;
    })) << "picture: "
        << (shown ? mismatch(*picture, *shown) : 1.0);

    run.keys(kX);
    EXPECT_EQ(run.wait_for_exit(std::chrono::seconds(20)), 0)
        << read_text(dir.path() / "window.log");
  }
};

TEST_F(WindowFront, TheDemoLoginShowsTheDecryptedPictureAsTheHeadlessFrontDoes) {
  login_and_compare(kTovrek, "tovrek");
}

TEST_F(WindowFront, AWrongPasswordShowsThePlainPictureAsTheHeadlessFrontDoes) {
  login_and_compare(kWrong, "wrong");
}

TEST_F(WindowFront, AnUnreachableDisplayIsRefusedAtOnce) {
  TempDir dir;
  // Leak checking off, as for every window run: SDL's libraries keep memory.
  const std::string command = "DISPLAY=:65000 ASAN_OPTIONS=detect_leaks=0 " +
                              tovrek_path().string() + " --front window </dev/null 2>" +
                              (dir.path() / "err").string() + "; echo $?";
  EXPECT_EQ(output_of(command), "2\n");
  EXPECT_NE(read_text(dir.path() / "err").find("cannot open a window"), std::string::npos)
      << read_text(dir.path() / "err");
}

TEST_F(WindowFront, TheTwoPicturesDiffer) {
  TempDir dir;
  auto right = headless_shot(dir, "demo\ntovrek\n{shot a}", "a");
  auto wrong = headless_shot(dir, "demo\nwrong\n{shot b}", "b");
  ASSERT_TRUE(right && wrong);
  EXPECT_GT(mismatch(*right, *wrong), 0.1);
}

// The lines of a file, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Share of the overlay's pixels, drawn twice as large at the window's
// bottom, that the window shows otherwise.
double overlay_mismatch(const front::RgbImage& overlay, const Picture& window) {
  size_t different = 0;
  int top = window.height - overlay.height * 2;
  for (int y = 0; y < overlay.height; ++y) {
    for (int x = 0; x < overlay.width; ++x) {
      const uint8_t* a = overlay.pixel(x, y);
      const uint8_t* b = &window.rgb[(size_t(top + 2 * y + 1) * window.width + 2 * x + 1) * 3];
      different += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 48;
    }
  }
  return double(different) / double(overlay.width * overlay.height);
}

// A valid login on a plain picture: the encrypted viewer finds nothing to
// decrypt and waits for a key over a black screen. The window draws the
// program's message and the host's reason over its bottom, and stderr has
// the message once the run ends.
TEST_F(WindowFront, TheViewersMessageShowsOverTheBlackScreen) {
  TempDir dir;
  const std::filesystem::path plain =
      std::filesystem::path(TOVREK_BINARY_DIR) / "demo/pictures/decoy.png";
  if (!std::filesystem::exists(plain)) GTEST_SKIP() << "the demo pictures are not built";
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WindowRun run(x, dir, {"--front", "window", "--image", plain.string()});
  ASSERT_TRUE(run.open()) << read_text(dir.path() / "window.log");
  run.keys(kDemo + std::string(" ") + kReturn + " " + kTovrek + " " + kReturn);
  std::optional<Picture> shown;
  auto red_at_bottom = [&] {
    shown = run.screenshot();
    if (!shown) return false;
    const uint8_t* p = &shown->rgb[(size_t(shown->height - 2) * shown->width + 4) * 3];
    return p[0] > 0x80 && p[1] < 0x40;
  };
  ASSERT_TRUE(eventually(red_at_bottom)) << read_text(dir.path() / "window.log");
  const uint8_t* middle = &shown->rgb[(size_t(shown->height / 2) * shown->width + 640) * 3];
  EXPECT_EQ(middle[0] + middle[1] + middle[2], 0) << "the screen above is black";
  run.keys(kX);
  ASSERT_EQ(run.wait_for_exit(std::chrono::seconds(20)), pc::exit_status::kPictureNotShown);

  // stderr: the viewer's lines, then the explanation the window showed with them.
  std::vector<std::string> messages = lines_of(read_text(dir.path() / "window.log"));
  ASSERT_GE(messages.size(), 2u);
  const std::string explained = messages.back();
  messages.pop_back();
  EXPECT_NE(messages.front().find(": unexpected end of file"), std::string::npos)
      << messages.front();
  std::string why = front::explain(messages, {std::filesystem::absolute(plain)});
  EXPECT_EQ(why, "this file holds no encrypted picture: seal it with tovrek-seal");
  EXPECT_EQ(explained, "tovrek: " + why);
  messages.push_back(explained);
  EXPECT_LT(overlay_mismatch(front::render_lines(messages, 80), *shown), 0.01);
}

// `tovrek FILE` with a file the user may only read shows its picture.
TEST_F(WindowFront, AReadOnlyPictureGivenAsArgumentIsShown) {
  TempDir dir;
  const std::filesystem::path sealed = dir.path() / "sealed.png";
  std::filesystem::copy_file(
      std::filesystem::path(TOVREK_BINARY_DIR) / "demo/drive_a/kwem/flag_M7c.png", sealed);
  std::filesystem::permissions(sealed, std::filesystem::perms::owner_read);
  auto picture = headless_shot(dir, "demo\ntovrek\n{shot picture}", "picture");
  ASSERT_TRUE(picture);
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WindowRun run(x, dir, {"--front", "window", sealed.string()});
  ASSERT_TRUE(run.open()) << read_text(dir.path() / "window.log");
  run.keys(kDemo + std::string(" ") + kReturn + " " + kTovrek + " " + kReturn);
  std::optional<Picture> shown;
  EXPECT_TRUE(eventually([&] {
    shown = run.screenshot();
    return shown && mismatch(*picture, *shown) < 0.01;
  })) << (shown ? mismatch(*picture, *shown) : 1.0);
  run.keys(kX);
  EXPECT_EQ(run.wait_for_exit(std::chrono::seconds(20)), 0) << read_text(dir.path() / "window.log");
}

// On a US layout: by position, y and z swap and Shift+3 is the German
// layout's section sign; typed, each character comes as it was typed. The
// window must look like the headless shot of its own case, not the other's.
TEST_F(WindowFront, TypedLayoutTypesWhatTheHostLayoutTypes) {
  if (!have_program("setxkbmap")) GTEST_SKIP() << "setxkbmap is not installed";
  TempDir shots;
  auto by_position = headless_shot(shots, "zy\u00a7{shot positional}", "positional");
  auto as_typed = headless_shot(shots, "yz#\u00e4{shot typed}", "typed");
  auto login = headless_shot(shots, "{shot login}", "login");
  ASSERT_TRUE(by_position && as_typed && login);
  struct Case {
    const char* layout;
    const char* typed;
    const Picture& expected;
    const Picture& other;
  };
  for (const Case& c : {Case{"positional", "yz#", *by_position, *as_typed},
                        Case{"typed", "yz#\u00e4", *as_typed, *by_position}}) {
    SCOPED_TRACE(c.layout);
    TempDir dir;
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    x.run("setxkbmap us");
    WindowRun run(x, dir, {"--front", "window", "--layout", c.layout});
    ASSERT_TRUE(run.open()) << read_text(dir.path() / "window.log");
    std::optional<Picture> shown;
    // Keys pressed before the keyboard handler is in place go to the BIOS and
    // are lost, as on a PC: type only once the login box is there.
    ASSERT_TRUE(eventually([&] {
      shown = run.screenshot();
      return shown && mismatch(*login, *shown, kBelowHeaderRow) * 4 <
                          mismatch(c.expected, *shown, kBelowHeaderRow);
    }));
    run.type(c.typed);
    // The cursor blinks in the window: a few samples may differ.
    EXPECT_TRUE(eventually([&] {
      shown = run.screenshot();
      return shown && mismatch(c.expected, *shown, kBelowHeaderRow) * 4 <
                          mismatch(c.other, *shown, kBelowHeaderRow);
    })) << mismatch(c.expected, *shown, kBelowHeaderRow)
        << " against " << mismatch(c.other, *shown, kBelowHeaderRow);
  }
}

// A solid picture of `rgb`, 320x200.
void write_solid_png(const std::filesystem::path& path, std::array<uint8_t, 3> rgb) {
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = 320;
  out.height = 200;
  out.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels;
  for (size_t i = 0; i < size_t(out.width) * out.height; ++i) {
    pixels.insert(pixels.end(), rgb.begin(), rgb.end());
  }
  ASSERT_NE(png_image_write_to_file(&out, path.c_str(), 0, pixels.data(), 0, nullptr), 0);
}

// By default the window takes a login as typed, as tovrek-digest did: on a
// US layout a login made of characters whose German keys lie elsewhere (y,
// z, #, ?), with an ä from a compose sequence and an ö from a dead key,
// shows the secret (green), not the decoy (red).
TEST_F(WindowFront, ALoginFromTheDigestToolTypedOnAUsLayoutShowsTheSecret) {
  if (!have_program("setxkbmap")) GTEST_SKIP() << "setxkbmap is not installed";
  const std::filesystem::path tools = std::filesystem::path(TOVREK_BINARY_DIR) / "tools";
  TempDir dir;
  const std::string user = "zoey";
  const std::string password = "yz#Z\u00e4?9x\u00f6";
  write_solid_png(dir.path() / "secret.png", {0, 200, 0});
  write_solid_png(dir.path() / "decoy.png", {200, 0, 0});
  std::ofstream(dir.path() / "credentials") << user << "\n" << password << "\n";
  std::ofstream(dir.path() / "password") << password << "\n";
  auto in = [&](const char* name) { return quoted((dir.path() / name).string()); };
  ASSERT_EQ(output_of((tools / "digest/tovrek-digest").string() + " --output " + in("login") +
                      " <" + in("credentials") + " >/dev/null 2>&1; echo $?"),
            "0\n");
  ASSERT_EQ(output_of((tools / "seal/tovrek-seal").string() + " --login " + in("login") +
                      " --password-file " + in("password") + " --decoy " + in("decoy.png") + " " +
                      in("secret.png") + " " + in("sealed.png") + " >/dev/null 2>&1; echo $?"),
            "0\n");
  auto login = headless_shot(dir, "{shot login}", "login");
  ASSERT_TRUE(login);

  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  x.run("setxkbmap us -variant intl -option compose:ralt");
  WindowRun run(x, dir,
                {"--front", "window", "--login", (dir.path() / "login").string(), "--image",
                 (dir.path() / "sealed.png").string()});
  ASSERT_TRUE(run.open()) << read_text(dir.path() / "window.log");
  std::optional<Picture> shown;
  ASSERT_TRUE(eventually([&] {
    shown = run.screenshot();
    return shown && mismatch(*login, *shown, kBelowHeaderRow) < 0.005;
  }));
  run.type(user);
  run.press("Return");
  run.type("yz#Z");
  run.press("Multi_key quotedbl a");
  run.type("?9x");
  run.press("dead_diaeresis o Return");
  auto corner_is = [&](int red, int green) {
    shown = run.screenshot();
    if (!shown) return false;
    const uint8_t* p = &shown->rgb[(size_t(shown->height) / 20 * shown->width + 10) * 3];
    return std::abs(p[0] - red) < 40 && std::abs(p[1] - green) < 40 && p[2] < 40;
  };
  EXPECT_TRUE(eventually([&] { return corner_is(0, 200); }))
      << (corner_is(200, 0) ? "the decoy is shown" : "no picture is shown");
  run.keys(kX);
  EXPECT_EQ(run.wait_for_exit(std::chrono::seconds(20)), 0) << read_text(dir.path() / "window.log");
}

// Ctrl+F5 writes the screen as a new private file in the current folder
// and names it; the program goes on at its login box.
TEST_F(WindowFront, CtrlF5WritesTheWholeScreenAsANewFile) {
  TempDir dir;
  auto login = headless_shot(dir, "{shot login}", "login");
  ASSERT_TRUE(login);
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WindowRun run(x, dir);
  ASSERT_TRUE(run.open()) << read_text(dir.path() / "window.log");
  std::ofstream(dir.path() / "tovrek-1.png") << "taken";
  run.keys("ctrl+F5");
  const std::filesystem::path shot = dir.path() / "tovrek-2.png";
  ASSERT_TRUE(eventually([&] { return load_png(shot).has_value(); }))
      << read_text(dir.path() / "window.log");
  std::optional<Picture> picture = load_png(shot);
  EXPECT_EQ(picture->width, 640);
  EXPECT_EQ(picture->height, 400);
  EXPECT_LT(mismatch(*login, *picture, kBelowHeaderRow), 0.001);
  struct stat status {};
  ASSERT_EQ(stat(shot.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(read_text(dir.path() / "tovrek-1.png"), "taken");
  EXPECT_NE(read_text(dir.path() / "window.log").find("tovrek: screenshot ./tovrek-2.png"),
            std::string::npos)
      << read_text(dir.path() / "window.log");
  EXPECT_TRUE(run.running());
}

// Ctrl+F9 ends the run at once with status 0 and nothing on stderr; the
// program never sees it.
TEST_F(WindowFront, CtrlF9EndsTheRunAtOnceWithStatusZero) {
  TempDir dir;
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  WindowRun run(x, dir);
  ASSERT_TRUE(run.open()) << read_text(dir.path() / "window.log");
  run.keys(kDemo);
  run.keys("ctrl+F9");
  EXPECT_EQ(run.wait_for_exit(std::chrono::seconds(20)), 0) << read_text(dir.path() / "window.log");
  EXPECT_EQ(read_text(dir.path() / "window.log"), "");
}

}  // namespace
}  // namespace realclient
#endif
