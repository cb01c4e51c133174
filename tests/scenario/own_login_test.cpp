// A user's own picture from a fresh build, without rebuilding: a login file
// from tovrek-digest, a picture sealed by tovrek-seal against it, and tovrek
// booted with --login.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app_process.h"
#include "headless_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBinary = TOVREK_BINARY_DIR;
const std::string kUser = "anna";
const std::string kPassword = "Mein Bild 2026!";

void write_picture(const fs::path& path, uint32_t width, uint32_t height, uint8_t seed) {
  std::vector<uint8_t> rgb(size_t{3} * width * height);
  // The seed shifts the three channels by different amounts, so two seeds give different pictures
  // of the same size. The first pixel is 1, 4, 7 with seed 1 and 2, 6, 10 with seed 2; larger sums
  // wrap at 256.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 / 3 + seed * (i % 3 + 1));
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = width;
  out.height = height;
  out.format = PNG_FORMAT_RGB;
  // ASSERT_NE returns from the function on failure, which is why this one returns void. The row
  // stride of 0 tells libpng that the rows are packed without gaps.
  ASSERT_NE(png_image_write_to_file(&out, path.c_str(), 0, rgb.data(), 0, nullptr), 0);
}

// The screen's top-left corner of the picture's size.
std::vector<uint8_t> top_left(const front::RgbImage& screen, const front::RgbImage& picture) {
  std::vector<uint8_t> rgb;
  // Clipped to the smaller of both sizes, so a screen that is too small, or empty after a failed
  // read, yields fewer bytes and compares unequal to the picture instead of being read out of
  // bounds.
  for (int y = 0; y < picture.height && y < screen.height; ++y) {
    const uint8_t* row = screen.pixel(0, y);
    // Copied row by row because the screen may be wider than the picture: at 300 pixels, each row
    // contributes its first 900 bytes.
    rgb.insert(rgb.end(), row, row + 3 * size_t(std::min(picture.width, screen.width)));
  }
  return rgb;
}

// Returns the raw wait status: 0 means the command exited with 0, while an exit code of 1 comes
// back as 256.
int run_shell(const std::string& command) { return std::system(command.c_str()); }

// Gives each test its own folder with two distinct pictures of equal size and the typed
// credentials in files. GoogleTest builds a new fixture object per test, so nothing carries over
// from one to the next.
class OwnLogin : public ::testing::Test {
 protected:
  OwnLogin() {
    write_picture(dir_ / "secret.png", 300, 200, 1);
    write_picture(dir_ / "decoy.png", 300, 200, 2);
    // The digest tool reads user name and password from this file as two lines; the seal tool gets
    // the password alone from the next one.
    std::ofstream(dir_ / "credentials") << kUser << "\n" << kPassword << "\n";
    std::ofstream(dir_ / "password") << kPassword << "\n";
  }

  // What tovrek shows after the login typed, with or without --login.
  front::RgbImage shown(const std::string& user, const std::string& password, bool with_login) {
    const fs::path shots = dir_ / "shots";
    // Every call uses the same folder, so an earlier picture.png must go first; otherwise a run
    // that wrote no shot could pass on the picture of the run before.
    fs::remove_all(shots);
    std::vector<std::string> args = {"--front", "headless",
                                     "--time",  "12:00:00",
                                     "--image", (dir_ / "sealed.png").string(),
                                     "--shots", shots.string(),
                                     "--keys",  user + "\n" + password + "\n{shot picture}{Enter}"};
    if (with_login) args.insert(args.end(), {"--login", (dir_ / "login").string()});
    const scenario::ProcessResult run = scenario::run_tovrek(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return scenario::read_png(shots / "picture.png");
  }

  std::string in(const std::string& name) const { return (dir_ / name).string(); }

  // Must stay declared before dir_, which is initialised from it; members are built in declaration
  // order, and both are ready when the constructor body writes its files.
  test_support::TempFolder folder_{"own_login"};
  const fs::path dir_ = folder_.path();
};

TEST_F(OwnLogin, OwnLoginFileShowsTheSecretAndOtherLoginsTheDecoy) {
  const std::string digest = (kBinary / "tools/digest/tovrek-digest").string();
  const std::string seal = (kBinary / "tools/seal/tovrek-seal").string();
  // The login file has to exist before sealing, since the seal command takes it as input.
  ASSERT_EQ(run_shell(digest + " --output " + in("login") + " <" + in("credentials")), 0);
  ASSERT_EQ(run_shell(seal + " --login " + in("login") + " --password-file " + in("password") +
                      " --decoy " + in("decoy.png") + " " + in("secret.png") + " " +
                      in("sealed.png") + " >/dev/null 2>&1"),
            0);
  const front::RgbImage secret = scenario::read_png(dir_ / "secret.png");
  const front::RgbImage decoy = scenario::read_png(dir_ / "decoy.png");
  // If both pictures were equal, the checks below could not tell secret from decoy.
  ASSERT_NE(secret.rgb, decoy.rgb);

  // Each run is expected to exit with 0 whichever login was typed, so only the pixels reveal which
  // picture was opened. Exactly one combination may show the secret: the right user, the right
  // password and the matching login file. The other four each change one of these conditions or
  // use the demo's credentials, and must show the decoy.
  EXPECT_TRUE(top_left(shown(kUser, kPassword, true), secret) == secret.rgb)
      << "the own login does not show the secret";
  EXPECT_TRUE(top_left(shown(kUser, kPassword + "?", true), secret) == decoy.rgb)
      << "a wrong password does not show the decoy";
  EXPECT_TRUE(top_left(shown("Anna", kPassword, true), secret) == decoy.rgb)
      << "a wrong user name does not show the decoy";
  EXPECT_TRUE(top_left(shown(kUser, kPassword, false), secret) == decoy.rgb)
      << "the built-in login accepts the own credentials";
  EXPECT_TRUE(top_left(shown("demo", "tovrek", true), secret) == decoy.rgb)
      << "with --login the demo's login is still accepted";
}

TEST_F(OwnLogin, DamagedOrUnreadableLoginFileIsACommandLineError) {
  std::ofstream(dir_ / "damaged") << "tovrek login file: something else\n";
  std::ofstream(dir_ / "short") << "";
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo(in("pipe").c_str(), 0600), 0);  // refused, not waited on
  // The name "missing" is deliberately never created. The pipe has no writer, so a plain blocking
  // open for reading would hang the test.
  for (const std::string name : {"damaged", "short", "folder", "missing", "pipe"}) {
    SCOPED_TRACE(name);
    const scenario::ProcessResult run =
        scenario::run_tovrek({"--front", "headless", "--login", in(name), "--keys", "x"});
    EXPECT_EQ(run.exit_code, 2);
    // One newline means the whole complaint is a single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("login file"), std::string::npos) << run.err;
  }
}

}  // namespace
