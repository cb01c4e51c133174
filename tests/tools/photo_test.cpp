// Photos as cameras and phones make them, sealed against a login file and
// shown by tovrek after the login is typed; ImageMagick's upright, sRGB,
// fitted version of the same file is the oracle, within a PSNR tolerance.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/png_chunks.h"
#include "tool_run.h"

namespace {

using namespace tool_test;

const fs::path kTovrek = fs::path(TOVREK_BINARY_DIR) / "src/app/tovrek";
const fs::path kConvert = "/usr/bin/convert";
const fs::path kHeifEnc = "/usr/bin/heif-enc";
const fs::path kCwebp = "/usr/bin/cwebp";
const fs::path kExiftool = "/usr/bin/exiftool";
// A photograph from a camera (its EXIF names a Canon EOS 70D), from
// plasma-workspace-wallpapers; and ICC profiles from libgs-common.
const fs::path kCameraPhoto = "/usr/share/wallpapers/FallenLeaf/contents/images/2560x1600.jpg";
const fs::path kSrgbProfile = "/usr/share/color/icc/ghostscript/srgb.icc";
const fs::path kWideProfile = "/usr/share/color/icc/ghostscript/a98.icc";

const std::string kUser = "anna";
const std::string kPassword = "Mein Bild 2026!";

struct Rgb {
  int width = 0;
  int height = 0;
  Bytes pixels;
};

// A binary PPM (P6, maximum 255) as ImageMagick writes it.
Rgb read_ppm(const fs::path& path) {
  Rgb image;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  in >> magic >> image.width >> image.height >> maximum;
  in.get();
  if (magic != "P6" || maximum != 255) return {};
  image.pixels.resize(size_t(3) * image.width * image.height);
  in.read(reinterpret_cast<char*>(image.pixels.data()), std::streamsize(image.pixels.size()));
  return in ? image : Rgb{};
}

double psnr(const Rgb& a, const Rgb& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0;
  double squares = 0;
  for (size_t at = 0; at < a.pixels.size(); ++at) {
    const double d = double(a.pixels[at]) - double(b.pixels[at]);
    squares += d * d;
  }
  const double mean = squares / double(a.pixels.size());
  return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

class Photo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kConvert)) GTEST_SKIP() << "no " << kConvert << " (ImageMagick)";
    if (!fs::exists(kCameraPhoto)) {
      GTEST_SKIP() << "no camera photograph " << kCameraPhoto << " (plasma-workspace-wallpapers)";
    }
    const ToolRun login =
        run_program(kDigestTool, {"--output", in("login")}, kUser + "\n" + kPassword + "\n");
    ASSERT_EQ(login.exit_code, 0) << login.err;
    write_bytes(dir_ / "password", kPassword + "\n");
  }

  std::string in(const std::string& name) const { return (dir_ / name).string(); }

  void make(const fs::path& program, const std::vector<std::string>& args) {
    const ToolRun run = run_program(program, args);
    ASSERT_EQ(run.exit_code, 0) << program << ": " << run.err;
  }

  // `source` sealed for the login, then shown by tovrek after it is typed:
  // the screen's top-left part of the sealed picture's size.
  Rgb sealed_and_shown(const fs::path& source) {
    const ToolRun sealed =
        run_program(kSealTool, {"--force", "--login", in("login"), "--password-file",
                                in("password"), source.string(), in("sealed.png")});
    EXPECT_EQ(sealed.exit_code, 0) << sealed.err;
    const std::vector<test_support::PngChunk> chunks =
        test_support::chunks_of(read_bytes(dir_ / "sealed.png"));
    if (chunks.empty() || chunks[0].data.size() != 13) return {};
    const uint32_t width = test_support::big_endian32(&chunks[0].data[0]);
    const uint32_t height = test_support::big_endian32(&chunks[0].data[4]);
    fs::remove_all(dir_ / "shots");
    const ToolRun shown =
        run_program(kTovrek, {"--front", "headless", "--time", "12:00:00", "--image",
                              in("sealed.png"), "--login", in("login"), "--shots", in("shots"),
                              "--keys", kUser + "\n" + kPassword + "\n{shot picture}{Enter}"});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    make(kConvert, {in("shots/picture.png"), "-crop",
                    std::to_string(width) + "x" + std::to_string(height) + "+0+0", "+repage",
                    "ppm:" + in("shown.ppm")});
    return read_ppm(dir_ / "shown.ppm");
  }

  // ImageMagick's picture of the same file: upright, converted to sRGB
  // (without `profile`, as stored), fitted to the screen.
  Rgb imagemagick(const fs::path& source, bool profile = true) {
    std::vector<std::string> args = {source.string(), "-auto-orient"};
    if (profile) args.insert(args.end(), {"-profile", kSrgbProfile.string()});
    args.insert(args.end(), {"-resize", "1280x1024>", "-depth", "8", "ppm:" + in("expected.ppm")});
    make(kConvert, args);
    return read_ppm(dir_ / "expected.ppm");
  }

  TempDir dir_;
};

// Lossy encoders (HEIC, WebP) are compared with the picture they were given.
TEST_F(Photo, EachKindIsShownAfterTheLoginAsImageMagickShowsIt) {
  if (!fs::exists(kTovrek)) GTEST_SKIP() << "tovrek is not built";
  make(kConvert, {kCameraPhoto.string(), "-resize", "1600x1000!", in("middle.png")});
  // A phone's 4032x3024 photo, stored sideways: to be turned a quarter
  // clockwise (EXIF orientation 6).
  make(kConvert, {kCameraPhoto.string(), "-resize", "4032x3024!", "-rotate", "270", "-quality",
                  "92", in("sideways.jpg")});
  struct Case {
    std::string name;
    fs::path tool;  // that makes the file; empty when it needs none
    fs::path sealed, compared;
    double least_psnr;
  };
  const Case cases[] = {
      {"camera JPEG", {}, kCameraPhoto, kCameraPhoto, 40},
      {"sideways phone JPEG", kExiftool, in("sideways.jpg"), in("sideways.jpg"), 40},
      {"HEIC", kHeifEnc, in("photo.heic"), in("middle.png"), 40},
      {"WebP", kCwebp, in("photo.webp"), in("middle.png"), 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.tool.empty() && !fs::exists(c.tool)) {
      std::cout << "skipped " << c.name << ": no " << c.tool << "\n";
      continue;
    }
    if (c.tool == kExiftool)
      make(kExiftool, {"-q", "-n", "-Orientation=6", "-overwrite_original", c.sealed.string()});
    if (c.tool == kHeifEnc) make(kHeifEnc, {"-q", "90", in("middle.png"), "-o", c.sealed.string()});
    if (c.tool == kCwebp)
      make(kCwebp, {"-quiet", "-q", "90", in("middle.png"), "-o", c.sealed.string()});
    const Rgb shown = sealed_and_shown(c.sealed);
    const Rgb expected = imagemagick(c.compared);
    ASSERT_EQ(shown.width, expected.width);
    ASSERT_EQ(shown.height, expected.height);
    const double quality = psnr(shown, expected);
    std::cout << c.name << ": " << shown.width << "x" << shown.height << ", PSNR " << quality
              << " dB\n";
    EXPECT_GE(quality, c.least_psnr);
  }
}

// The decoy is fitted on its own: a 1920x1200 decoy and the 2560x1600
// photo both come out 1280x800; one of other proportions is refused.
TEST_F(Photo, DecoyIsFittedOnItsOwn) {
  make(kConvert, {kCameraPhoto.string(), "-flop", "-resize", "1920x1200!", in("decoy.jpg")});
  make(kConvert, {kCameraPhoto.string(), "-resize", "1920x1080!", in("wide_decoy.jpg")});
  const std::vector<std::string> common = {"--force", "--login", in("login"), "--password-file",
                                           in("password")};
  std::vector<std::string> args = common;
  args.insert(args.end(), {"--decoy", in("decoy.jpg"), kCameraPhoto.string(), in("sealed.png")});
  const ToolRun sealed = run_program(kSealTool, args);
  ASSERT_EQ(sealed.exit_code, 0) << sealed.err;
  const auto chunks = test_support::chunks_of(read_bytes(dir_ / "sealed.png"));
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(test_support::big_endian32(&chunks[0].data[0]), 1280u);
  EXPECT_EQ(test_support::big_endian32(&chunks[0].data[4]), 800u);
  EXPECT_NE(sealed.err.find("from 1920x1200 down to 1280x800"), std::string::npos) << sealed.err;

  args = common;
  args.insert(args.end(),
              {"--decoy", in("wide_decoy.jpg"), kCameraPhoto.string(), in("sealed.png")});
  const ToolRun refused = run_program(kSealTool, args);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("is 1280x720, the picture 1280x800"), std::string::npos)
      << refused.err;
}

// A 16-bit PNG whose samples are in Adobe RGB (1998), with that profile
// embedded, is shown in sRGB: close to ImageMagick's conversion, far from
// the stored samples taken as sRGB.
TEST_F(Photo, SixteenBitWideGamutPngIsConvertedToSrgb) {
  if (!fs::exists(kTovrek)) GTEST_SKIP() << "tovrek is not built";
  if (!fs::exists(kSrgbProfile) || !fs::exists(kWideProfile)) {
    GTEST_SKIP() << "no ICC profiles in " << kWideProfile.parent_path() << " (libgs-common)";
  }
  make(kConvert, {kCameraPhoto.string(), "-profile", kSrgbProfile.string(), "-profile",
                  kWideProfile.string(), "-depth", "16", in("wide.png")});
  const Rgb shown = sealed_and_shown(dir_ / "wide.png");
  const double converted = psnr(shown, imagemagick(dir_ / "wide.png"));
  const double as_stored = psnr(shown, imagemagick(dir_ / "wide.png", false));
  std::cout << "PSNR " << converted << " dB to the conversion, " << as_stored
            << " dB to the stored samples\n";
  EXPECT_GE(converted, 40);
  EXPECT_LT(as_stored, converted - 10);
}

// A header of 20000x12000 pixels (240 megapixels, 1-bit grey), in a file
// whose bytes could hold them: refused at once, the size named, without
// memory for its pixels.
TEST(PhotoLimit, PictureOverTheMegapixelLimitIsRefusedFromItsHeader) {
  TempDir dir;
  const Bytes ihdr = {0, 0, 0x4E, 0x20, 0, 0, 0x2E, 0xE0, 1, 0, 0, 0, 0};
  Bytes lines(20000, 0), compressed(compressBound(uLong(lines.size())));
  uLongf length = compressed.size();
  ASSERT_EQ(compress2(compressed.data(), &length, lines.data(), uLong(lines.size()), 9), Z_OK);
  compressed.resize(length);
  const Bytes padding(64 << 10, 'x');
  const Bytes file = test_support::file_of(
      {{"IHDR", ihdr}, {"teXt", padding}, {"IDAT", compressed}, {"IEND", {}}});
  write_bytes(dir / "huge.png", std::string(file.begin(), file.end()));
  write_bytes(dir / "password", "a long passphrase\n");
  const ToolRun run =
      run_program(kSealTool, {"--password-file", (dir / "password").string(),
                              (dir / "huge.png").string(), (dir / "out.png").string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("20000x12000 pixels (240 megapixels)"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir / "out.png"));
  // libvips and its modules take their share, nothing near the 960 MB of
  // the picture's RGBA.
  std::cout << "peak memory refusing the header: " << run.peak_kib << " KiB\n";
  EXPECT_LT(run.peak_kib, 100 * 1024) << "the header made the tool take memory";
}

}  // namespace
