// tovrek's terminal front in a real xterm in VT340 mode on Xvfb: the
// terminal's device attributes list sixels, so the picture comes as sixels,
// and the window must show it as the headless front's shot shows it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "pictures.h"
#include "real_client.h"

namespace realclient {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "tovrek-in-xterm-vt340";

// The smallest rectangle holding every pixel of `p` that is not the
// terminal's white background.
struct Box {
  int left, top, right, bottom;  // right and bottom exclusive
};
std::optional<Box> drawn_part(const Picture& p) {
  Box box{p.width, p.height, 0, 0};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* c = &p.rgb[(size_t(y) * p.width + x) * 3];
      if (765 - c[0] - c[1] - c[2] <= 60) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
             std::max(box.bottom, y + 1)};
    }
  }
  if (box.right - box.left < 64 || box.bottom - box.top < 64) return std::nullopt;
  return box;
}

// The mean difference (0 to 1) of the two pictures' colours over a grid of
// 64x51 cells, `b` taken from `box`: loose, as a terminal's picture is
// scaled and its colours quantised.
double cell_difference(const Picture& a, const Picture& b, const Box& box) {
  constexpr int kColumns = 64;
  constexpr int kRows = 51;
  auto cell_mean = [](const Picture& p, const Box& r, int column, int row) {
    std::array<double, 3> sum{};
    int x0 = r.left + (r.right - r.left) * column / kColumns;
    int x1 = r.left + (r.right - r.left) * (column + 1) / kColumns;
    int y0 = r.top + (r.bottom - r.top) * row / kRows;
    int y1 = r.top + (r.bottom - r.top) * (row + 1) / kRows;
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x, ++n) {
        for (int i = 0; i < 3; ++i) sum[i] += p.rgb[(size_t(y) * p.width + x) * 3 + i];
      }
    }
    for (double& s : sum) s /= std::max(n, 1);
    return sum;
  };
  double difference = 0;
  const Box whole{0, 0, a.width, a.height};
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      auto ca = cell_mean(a, whole, column, row);
      auto cb = cell_mean(b, box, column, row);
      for (int i = 0; i < 3; ++i) difference += std::abs(ca[i] - cb[i]);
    }
  }
  return difference / (kColumns * kRows * 3 * 255.0);
}

TEST(XtermVt340, ShowsThePictureAsSixels) {
  for (const char* program : {"Xvfb", "xdotool", "xterm", "import"}) {
    if (!have_program(program)) GTEST_SKIP() << program << " is not installed";
  }
  if (!std::filesystem::exists(tovrek_path())) GTEST_SKIP() << "tovrek is not built";
  TempDir dir;
  std::optional<Picture> picture = headless_shot(dir, "demo\ntovrek\n{shot picture}", "picture");
  ASSERT_TRUE(picture);
  const std::filesystem::path script = dir.path() / "run.sh";
  std::ofstream(script) << "TOVREK_TRACE=terminal " << quoted(tovrek_path().string())
                        << " --front terminal 2>" << quoted((dir.path() / "err").string())
                        << "\necho $? >" << quoted((dir.path() / "rc").string()) << "\n";
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  pid_t xterm = fork();
  ASSERT_GE(xterm, 0);
  if (xterm == 0) {
    setenv("DISPLAY", x.display().c_str(), 1);
    execlp("xterm", "xterm", "-ti", "vt340", "-geometry", "100x56+0+0", "-title", kTitle, "-e",
           "sh", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string window;
  EXPECT_TRUE(eventually([&] {
    window = x.run(std::string("xdotool search --name ") + kTitle + " | head -1");
    while (!window.empty() && window.back() == '\n') window.pop_back();
    return !window.empty();
  }));
  if (!window.empty()) {
    // Keys typed before the program reads the line are lost: let it get there.
    ASSERT_TRUE(eventually([&] { return !read_text(dir.path() / "err").empty(); }));
    std::this_thread::sleep_for(1500ms);
    const std::string keys = "xdotool windowfocus --sync " + window;
    x.run(keys + " type --delay 50 demo");
    x.run(keys + " key Return");
    std::this_thread::sleep_for(500ms);
    x.run(keys + " type --delay 50 tovrek");
    x.run(keys + " key Return");
    const std::filesystem::path shot = dir.path() / "xterm.png";
    double difference = 1;
    EXPECT_TRUE(eventually([&] {
      x.run("import -window " + window + " " + quoted(shot.string()));
      std::optional<Picture> shown = load_png(shot);
      std::optional<Box> box = shown ? drawn_part(*shown) : std::nullopt;
      if (box) difference = cell_difference(*picture, *shown, *box);
      return difference < 0.04;
    })) << "mean difference "
        << difference << "; " << read_text(dir.path() / "err");
    x.run(keys + " type x");
    EXPECT_TRUE(eventually([&] { return read_text(dir.path() / "rc") == "0\n"; }))
        << read_text(dir.path() / "err");
  }
  const std::string err = read_text(dir.path() / "err");
  EXPECT_NE(err.find("picture: sixels"), std::string::npos) << err;
  kill(xterm, SIGTERM);
  waitpid(xterm, nullptr, 0);
}

}  // namespace
}  // namespace realclient
