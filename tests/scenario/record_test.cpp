#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/boot.h"
#include "front/recorder.h"
#include "headless_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The demo login typed at a person's pace, so that each key is a frame.
constexpr const char* kSlowLogin =
    "d{wait 150}e{wait 150}m{wait 150}o{wait 150}\n{wait 400}"
    "t{wait 150}o{wait 150}v{wait 150}r{wait 150}e{wait 150}k{wait 150}\n"
    "{wait 1000}{shot picture}{Space}";

// Binary mode keeps the comparison byte for byte. A file that cannot be opened reads as an empty
// string, so equality alone does not prove that a recording exists; the stat check in the test
// does.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

pc::RunResult record(const fs::path& file, const fs::path& shots) {
  app::BootOptions boot;
  boot.front = app::FrontKind::Headless;
  boot.drive_a = app::demo_drive();
  boot.keys = front::parse_key_script(kSlowLogin);
  boot.shots = shots;
  // 32400 seconds, 09:00:00: a fixed start keeps the host's time of day out of the recording,
  // which must be equal in both runs.
  boot.cmos_seconds_of_day = 9 * 3600;
  boot.record = file;
  return app::boot_and_run(boot);
}

// Pillow, an APNG reader of its own, writes every frame as FOLDER/N.png and
// prints the frame count and the total time in milliseconds.
constexpr const char* kPython = "/usr/bin/python3";
// The shell also returns non-zero when the interpreter itself is absent, so one test covers both
// cases.
bool have_pillow() {
  return std::system((std::string(kPython) + " -c 'import PIL' 2>/dev/null").c_str()) == 0;
}

struct Animation {
  int frames = 0;
  double total_ms = 0;
};

Animation frames_by_pillow(const fs::path& file, const fs::path& folder) {
  std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\ntotal = 0\n"
      "for i in range(im.n_frames):\n  im.seek(i)\n  total += im.info['duration']\n"
      "  im.convert('RGB').save(sys.argv[2] + '/' + str(i) + '.png')\n"
      "print(im.n_frames, total)\n";
  // The temporary stream closes at the end of this statement, so the script is fully written
  // before Python starts.
  std::ofstream(folder / "frames.py") << script;
  std::string command = std::string(kPython) + " " + (folder / "frames.py").string() + " " +
                        file.string() + " " + folder.string() + " > " + (folder / "out").string();
  Animation animation;
  // On failure the frame count stays 0, which the test's minimum of 13 rejects.
  if (std::system(command.c_str()) != 0) return animation;
  std::ifstream(folder / "out") >> animation.frames >> animation.total_ms;
  return animation;
}

// The recording's picture of a 1280x1024 shot: each pixel the mean of a 2x2 block.
bool shows_shrunk(const front::RgbImage& frame, const front::RgbImage& shot) {
  if (frame.width * 2 != shot.width || frame.height * 2 != shot.height) return false;
  // Samples every 7th line and 5th column, enough to recognise the picture without comparing each
  // pixel of each frame.
  for (int y = 0; y < frame.height; y += 7) {
    for (int x = 0; x < frame.width; x += 5) {
      for (int c = 0; c < 3; ++c) {
        int sum = shot.pixel(2 * x, 2 * y)[c] + shot.pixel(2 * x + 1, 2 * y)[c] +
                  shot.pixel(2 * x, 2 * y + 1)[c] + shot.pixel(2 * x + 1, 2 * y + 1)[c];
        // The division rounds down: 10, 11, 11 and 11 sum to 43 and give 10, so the recorder must
        // round the same way.
        if (frame.pixel(x, y)[c] != sum / 4) return false;
      }
    }
  }
  return true;
}

// The 640x400 text shot centred in the 640x512 frame.
bool shows_text(const front::RgbImage& frame, const front::RgbImage& shot) {
  if (frame.width != shot.width || frame.height < shot.height) return false;
  int top = (frame.height - shot.height) / 2;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!std::equal(shot.pixel(x, y), shot.pixel(x, y) + 3, frame.pixel(x, y + top))) {
        return false;
      }
    }
  }
  return true;
}

TEST(Recording, ScriptedDemoLoginIsTheSameFileEveryTimeInItsOwnTime) {
  test_support::TempFolder folder;
  fs::create_directories(folder / "shots");
  pc::RunResult first = record(folder / "first.png", folder / "shots");
  pc::RunResult second = record(folder / "second.png", folder / "shots");
  ASSERT_EQ(first.exit_code, 0) << first.message;
  ASSERT_EQ(second.exit_code, 0) << second.message;
  const std::string bytes = read_all(folder / "first.png");
  EXPECT_EQ(bytes, read_all(folder / "second.png"));
  struct stat status {};
  ASSERT_EQ(stat((folder / "first.png").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u) << "it may show the secret picture";

  // libpng reads it as a still picture: the first frame.
  front::RgbImage still = scenario::read_png(folder / "first.png");
  EXPECT_EQ(still.width, 640);
  EXPECT_EQ(still.height, 512);

  if (!have_pillow()) GTEST_SKIP() << "python3-pil is not installed: frames not checked";
  fs::create_directories(folder / "frames");
  Animation animation = frames_by_pillow(folder / "first.png", folder / "frames");
  // Ten typed characters, the picture and the header again, besides the clock.
  EXPECT_GE(animation.frames, 13);
  // The run's own time, the screen it ended with shown for a while at the end.
  EXPECT_GE(animation.total_ms, double(first.end_ns / 1'000'000));
  EXPECT_LE(animation.total_ms, double(first.end_ns / 1'000'000 + front::Recorder::kLastFrameMs));

  front::RgbImage picture = scenario::read_png(folder / "shots" / "picture.png");
  front::RgbImage end = scenario::read_png(folder / "shots" / "exit.png");
  bool picture_seen = false;
  for (int i = 0; i < animation.frames; ++i) {
    picture_seen |=
        shows_shrunk(scenario::read_png(folder / "frames" / (std::to_string(i) + ".png")), picture);
  }
  EXPECT_TRUE(picture_seen) << "no frame shows the decrypted picture";
  front::RgbImage last =
      scenario::read_png(folder / "frames" / (std::to_string(animation.frames - 1) + ".png"));
  EXPECT_TRUE(shows_text(last, end)) << "the last frame is the header the run ended with";
}

}  // namespace
