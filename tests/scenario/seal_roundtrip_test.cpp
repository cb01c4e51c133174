// Files made by tovrek-seal, shown by the viewer as a user logs in: the
// build's login digests are those of the demo credentials.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "headless_run.h"
#include "pc/exit_status.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBinary = TOVREK_BINARY_DIR;
const fs::path kSealTool = kBinary / "tools/seal/tovrek-seal";

// The demo credentials typed at the login box, then a shot of the picture
// while the viewer waits for the final key.
const std::string kValidLogin = "demo\ntovrek\n{shot picture}{Enter}";
const std::string kWrongPassword = "demo\ntovrex\n{shot picture}{Enter}";

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// Colours that change along and across the lines, and an alpha channel the
// viewer must drop.
Picture test_picture(uint32_t width, uint32_t height) {
  Picture picture{width, height, std::vector<uint8_t>(size_t{4} * width * height)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &picture.rgba[(size_t{y} * width + x) * 4];
      p[0] = static_cast<uint8_t>(x * 3 + y);
      p[1] = static_cast<uint8_t>(y * 255 / height);
      p[2] = static_cast<uint8_t>((x / 16 + y / 16) % 2 ? 200 : 40);
      p[3] = static_cast<uint8_t>(x + 7 * y);
    }
  }
  return picture;
}

// The colours the viewer shows: the sealing tool composites the picture onto
// black, and the viewer drops the alpha channel.
std::vector<uint8_t> rgb_of(const Picture& picture) {
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    const unsigned alpha = picture.rgba[i + 3];
    for (size_t c = 0; c < 3; ++c) rgb.push_back(uint8_t((picture.rgba[i + c] * alpha + 127) / 255));
  }
  return rgb;
}

class SealRoundTrip : public ::testing::Test {
 protected:
  // The picture sealed with the demo password (and the decoy, if any).
  fs::path seal(const Picture& picture, const Picture* decoy = nullptr) {
    std::ofstream(dir_ / "password") << "tovrek\n";
    std::vector<std::string> words = {kSealTool.string(), "--password-file",
                                      (dir_ / "password").string()};
    if (decoy != nullptr) {
      words.insert(words.end(), {"--decoy", write_png("decoy.png", *decoy).string()});
    }
    words.insert(words.end(), {write_png("secret.png", picture).string(),
                               (dir_ / "sealed.png").string(), ">/dev/null"});
    std::string command;
    for (const std::string& word : words) {
      command.append(word).append(" ");
    }
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return dir_ / "sealed.png";
  }

  fs::path write_png(const std::string& name, const Picture& picture) {
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = picture.width;
    out.height = picture.height;
    out.format = PNG_FORMAT_RGBA;
    EXPECT_NE(
        png_image_write_to_file(&out, (dir_ / name).c_str(), 0, picture.rgba.data(), 0, nullptr),
        0);
    return dir_ / name;
  }

  test_support::TempFolder folder_{"seal_roundtrip"};
  const fs::path dir_ = folder_.path();
};

// The screen's top left corner of the picture's size: the viewer draws
// line y of the picture at the start of screen line y.
std::vector<uint8_t> shown_region(const scenario::HeadlessShot& shot, const Picture& picture) {
  EXPECT_TRUE(shot.graphics);
  std::vector<uint8_t> rgb;
  if (shot.picture.width < int(picture.width) || shot.picture.height < int(picture.height)) {
    ADD_FAILURE() << "the screen is smaller than the picture";
    return rgb;
  }
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = shot.picture.pixel(0, int(y));
    rgb.insert(rgb.end(), row, row + 3 * size_t{picture.width});
  }
  return rgb;
}

TEST_F(SealRoundTrip, DemoDriveShowsTheSecretAfterAValidLoginAndTheDecoyAfterAWrongOne) {
  const fs::path pictures = kBinary / "demo/pictures";
  const front::RgbImage secret = scenario::read_png(pictures / "secret.png");
  const front::RgbImage decoy = scenario::read_png(pictures / "decoy.png");
  ASSERT_EQ(secret.width, 1280);
  ASSERT_EQ(secret.height, 1024);
  ASSERT_NE(secret.rgb, decoy.rgb);

  const scenario::HeadlessRun valid = scenario::run_headless(kValidLogin);
  EXPECT_EQ(valid.exit_code, 0) << valid.message;
  EXPECT_TRUE(valid.shot("picture").picture.rgb == secret.rgb) << "the secret picture is not shown";

  const scenario::HeadlessRun wrong = scenario::run_headless(kWrongPassword);
  EXPECT_EQ(wrong.exit_code, 0) << wrong.message;
  EXPECT_TRUE(wrong.shot("picture").picture.rgb == decoy.rgb) << "the decoy is not shown";
}

TEST_F(SealRoundTrip, SealedPictureIsShownAsItsPixelsWithoutAlpha) {
  // Narrower than the screen, so that each line must start a screen line.
  const Picture secret = test_picture(1000, 300);
  Picture decoy = secret;
  for (uint8_t& byte : decoy.rgba) {
    byte = static_cast<uint8_t>(~byte);
  }
  scenario::HeadlessOptions options;
  options.image = seal(secret, &decoy);

  const scenario::HeadlessRun valid = scenario::run_headless(kValidLogin, options);
  EXPECT_EQ(valid.exit_code, 0) << valid.message;
  EXPECT_TRUE(shown_region(valid.shot("picture"), secret) == rgb_of(secret))
      << "the viewer does not show the sealed picture";

  const scenario::HeadlessRun wrong = scenario::run_headless(kWrongPassword, options);
  EXPECT_EQ(wrong.exit_code, 0) << wrong.message;
  EXPECT_TRUE(shown_region(wrong.shot("picture"), decoy) == rgb_of(decoy))
      << "the viewer does not show the decoy";
}

TEST_F(SealRoundTrip, WithoutDecoyAWrongPasswordShowsNoPicture) {
  const Picture secret = test_picture(200, 100);
  scenario::HeadlessOptions options;
  options.image = seal(secret);
  const scenario::HeadlessRun wrong = scenario::run_headless(kWrongPassword, options);
  EXPECT_EQ(wrong.exit_code, pc::exit_status::kPictureNotShown) << wrong.message;
  EXPECT_FALSE(shown_region(wrong.shot("picture"), secret) == rgb_of(secret))
      << "the secret is shown after a wrong password";
}

}  // namespace

// The file with the first byte of its encrypted data changed.
fs::path damaged_copy(const fs::path& sealed, const fs::path& copy) {
  std::ifstream in(sealed, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t edat = bytes.find("EDAT");
  EXPECT_NE(edat, std::string::npos);
  if (edat != std::string::npos) bytes[edat + 4] = char(bytes[edat + 4] ^ 0x5A);
  std::ofstream(copy, std::ios::binary) << bytes;
  return copy;
}

// A run that shows a picture ends with 0 whichever login was typed; where
// the viewer's message comes instead, the status says what the file is, and
// all that could hang on the login shares one status.
TEST_F(SealRoundTrip, TheStatusSaysWhatCameAndNeverWhichLogin) {
  namespace status = pc::exit_status;
  const Picture secret = test_picture(64, 32);
  Picture decoy = test_picture(64, 32);
  for (uint8_t& byte : decoy.rgba) byte = uint8_t(~byte);
  const fs::path with_decoy = seal(secret, &decoy);
  fs::rename(with_decoy, dir_ / "with-decoy.png");
  const fs::path without_decoy = seal(secret);
  fs::rename(without_decoy, dir_ / "without-decoy.png");
  std::ofstream(dir_ / "not-a-png.png") << "not a PNG at all";
  fs::create_directories(dir_ / "empty-drive");
  struct Case {
    const char* what;
    scenario::HeadlessOptions options;
    int after_valid_login;
    int after_wrong_login;
  };
  auto on = [](const fs::path& image) {
    scenario::HeadlessOptions options;
    options.image = image;
    return options;
  };
  scenario::HeadlessOptions empty_drive;
  empty_drive.drive_a = dir_ / "empty-drive";
  const Case cases[] = {
      {"sealed with a decoy", on(dir_ / "with-decoy.png"), 0, 0},
      {"sealed without a decoy", on(dir_ / "without-decoy.png"), 0, status::kPictureNotShown},
      {"damaged, with a decoy",
       on(damaged_copy(dir_ / "with-decoy.png", dir_ / "damaged-with-decoy.png")),
       status::kPictureNotShown, 0},
      {"damaged, without a decoy",
       on(damaged_copy(dir_ / "without-decoy.png", dir_ / "damaged.png")), status::kPictureNotShown,
       status::kPictureNotShown},
      {"a plain PNG", on(dir_ / "secret.png"), status::kPictureNotShown, 0},
      {"not a PNG", on(dir_ / "not-a-png.png"), status::kNotPng, status::kNotPng},
      {"no picture on drive A:", empty_drive, status::kPictureMissing, status::kPictureMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(scenario::run_headless(kValidLogin, c.options).exit_code, c.after_valid_login);
    EXPECT_EQ(scenario::run_headless(kWrongPassword, c.options).exit_code, c.after_wrong_login);
  }
}
