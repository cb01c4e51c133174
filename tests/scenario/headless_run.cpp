/*
 * Boots the viewer inside the test process and gathers what a scenario wants to check. The key
 * script and options are copied into the boot options, and during the run a callback notes each
 * shot's screen mode and cursor. Once the run has returned, the pictures and text are read back
 * from the shots folder by shot name, before that folder goes away.
 */
#include "headless_run.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <fstream>

#include "app/boot.h"
#include "support/libpng_read.h"
#include "support/temp_folder.h"

namespace scenario {

namespace {

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

const HeadlessShot& HeadlessRun::shot(const std::string& name) const {
  // Static, so the returned reference stays valid. ADD_FAILURE does not stop the test, and the
  // caller goes on with this empty shot.
  static const HeadlessShot kNone;
  auto found = shots.find(name);
  if (found == shots.end()) {
    ADD_FAILURE() << "no shot named " << name;
    return kNone;
  }
  return found->second;
}

front::RgbImage read_png(const std::filesystem::path& path) {
  std::optional<test_support::LibpngPicture> decoded =
      test_support::libpng_read_file(path, PNG_FORMAT_RGB);
  if (!decoded) return {};
  return {int(decoded->width), int(decoded->height), std::move(decoded->pixels)};
}

HeadlessRun run_headless(const std::string& keys, const HeadlessOptions& options) {
  test_support::TempFolder shots("tovrek-run");
  HeadlessRun run;
  app::BootOptions boot;
  boot.front = app::FrontKind::Headless;
  boot.drive_a = options.drive_a.value_or(app::demo_drive());
  boot.image = options.image;
  boot.keys = front::parse_key_script(keys);
  boot.shots = shots.path();
  boot.cmos_seconds_of_day = options.cmos_seconds_of_day;
  boot.heap_bytes = options.heap_bytes;
  boot.inflate_service = options.inflate_service;
  // Captures the local result by reference, which holds because the callback is used while
  // boot_and_run is running. A name shot twice keeps one entry, with the later screen state.
  boot.on_shot = [&run](const std::string& name, const pc::Screen& screen) {
    HeadlessShot& shot = run.shots[name];
    shot.graphics = screen.mode == pc::Screen::Mode::Graphics;
    shot.cursor_column = screen.cursor_column;
    shot.cursor_row = screen.cursor_row;
    shot.cursor_visible = screen.cursor_visible();
  };
  pc::RunResult result = app::boot_and_run(boot);
  run.exit_code = result.exit_code;
  run.message = result.message;
  run.echoed_lines = result.echoed_lines;
  for (auto& [name, shot] : run.shots) {
    shot.picture = read_png(shots.path() / (name + ".png"));
    // Text is read for text mode shots only; a graphics shot keeps an empty list.
    if (!shot.graphics) shot.text = read_lines(shots.path() / (name + ".txt"));
  }
  return run;
}

}  // namespace scenario
