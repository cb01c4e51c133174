#pragma once
// Runs the whole viewer in-process on the headless front, for scenario tests.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "front/render.h"
#include "pc/layout.h"

namespace scenario {

struct HeadlessOptions {
  std::optional<std::filesystem::path> drive_a;  // default: the bundled demo drive
  std::optional<std::filesystem::path> image;    // a drive A: with only this picture
  int cmos_seconds_of_day = 12 * 3600;           // fixed, so runs repeat exactly
  uint32_t heap_bytes = pc::layout::kHeapMaxBytes;
  bool inflate_service = true;
};

struct HeadlessShot {
  bool graphics = false;
  std::vector<std::string> text;  // text mode: one UTF-8 string per row (50 rows)
  front::RgbImage picture;        // read back from the PNG file
  int cursor_column = 0;          // 0-based, as the BIOS keeps it
  int cursor_row = 0;
  bool cursor_visible = false;
};

struct HeadlessRun {
  int exit_code = 0;
  std::string message;
  std::vector<std::string> echoed_lines;
  std::map<std::string, HeadlessShot> shots;  // by name; "exit" is always there

  // The shot of that name; fails the calling test when there is none.
  const HeadlessShot& shot(const std::string& name) const;
};

// Runs the viewer with the key script `keys` (key script syntax, as --keys),
// its shots written to a temporary folder, read back and removed again.
HeadlessRun run_headless(const std::string& keys, const HeadlessOptions& options = {});

// Reads an 8-bit RGB picture of a PNG file through libpng; empty on failure.
front::RgbImage read_png(const std::filesystem::path& path);

}  // namespace scenario
