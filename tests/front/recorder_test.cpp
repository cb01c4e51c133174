#include "front/recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Pillow, an APNG reader of its own: the canvas, each frame's duration in
// milliseconds and the colour of its centre pixel.
std::string read_with_pillow(const std::filesystem::path& file,
                             const test_support::TempFolder& dir) {
  std::ofstream(dir / "read.py")
      << "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
         "print(im.size[0], im.size[1], im.n_frames)\n"
         "for i in range(im.n_frames):\n  im.seek(i)\n"
         "  print(round(im.info['duration']), im.convert('RGB').getpixel((im.size[0] // 2, "
         "im.size[1] // 2)))\n";
  std::string command = std::string(kPython) + " " + (dir / "read.py").string() + " " +
                        file.string() + " > " + (dir / "out").string() + " 2>&1";
  if (std::system(command.c_str()) != 0) return "";
  std::stringstream out;
  out << std::ifstream(dir / "out").rdbuf();
  return out.str();
}

// An 80x50 text screen of blanks in background colour `background`.
struct TextScreen {
  explicit TextScreen(uint8_t background) : cells(80 * 50 * 2) {
    for (size_t at = 0; at < cells.size(); at += 2) {
      cells[at] = ' ';
      cells[at + 1] = uint8_t(background << 4);
    }
    screen.rows = 50;
    screen.cells = cells;
    screen.cursor_start = 0x20;  // hidden
  }
  std::vector<uint8_t> cells;
  pc::Screen screen;
};

// A 1280x1024 picture of one colour (blue, green, red bytes).
struct Picture {
  explicit Picture(uint8_t blue) : pixels(1280 * 1024 * 3, 0) {
    for (size_t at = 0; at < pixels.size(); at += 3) pixels[at] = blue;
    screen.mode = pc::Screen::Mode::Graphics;
    screen.width = 1280;
    screen.height = 1024;
    screen.bytes_per_line = 1280 * 3;
    screen.pixels = pixels;
  }
  std::vector<uint8_t> pixels;
  pc::Screen screen;
};

constexpr int64_t kMs = 1'000'000;

// A frame per change, none for a screen seen again unchanged, the later of
// two changes within one millisecond, delays from the PC's clock (one too
// long for 1/1000 s counted in 1/10 s), the picture shrunk and the text
// centred on a 640x512 canvas.
TEST(Recorder, FramesFollowTheScreensChangesInPcTime) {
  if (std::system((std::string(kPython) + " -c 'import PIL' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "python3-pil is not installed";
  }
  TextScreen red(4), blue(1);
  Picture picture(0xFF);
  test_support::TempFolder dir;
  front::Recorder recorder(dir / "run.png", false);
  recorder.sample(red.screen, 0);
  recorder.sample(blue.screen, kMs / 2);  // the same millisecond: replaces red
  recorder.sample(blue.screen, 40 * kMs);
  recorder.sample(picture.screen, 100 * kMs);
  recorder.sample(red.screen, 70'100 * kMs);
  EXPECT_EQ(recorder.frame_count(), 3u);
  recorder.finish(71'100 * kMs);
  EXPECT_EQ(read_with_pillow(dir / "run.png", dir),
            "640 512 3\n"
            "100 (0, 0, 170)\n"
            "70000 (0, 0, 255)\n"
            "1000 (170, 0, 0)\n");
}

TEST(Recorder, NothingShownIsNothingToWrite) {
  test_support::TempFolder dir;
  {
    front::Recorder recorder(dir / "run.png", false);
    EXPECT_THROW(recorder.finish(0), std::runtime_error);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the temporary file is gone too";
}

}  // namespace
