#pragma once
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "front/render.h"
#include "pc/screen.h"

namespace front {

// Writes `path` as a new file of mode 0600 through `fill` (false: failed),
// replacing whatever had the name (a symbolic link included) without
// following it, never an input of the run (see PartialFile); a failure
// leaves nothing half-written. Throws std::runtime_error.
void write_new_file(const std::filesystem::path& path, const std::function<bool(FILE*)>& fill);

// Writes an RGB picture as an 8-bit RGB PNG file, as write_new_file
// writes. Throws std::runtime_error.
void write_png(const std::filesystem::path& path, const RgbImage& image);

// The text screen as UTF-8 lines, one per row, each with one character per
// column (code page 437 shown as Unicode; the byte 0 as a blank).
std::vector<std::string> text_lines(const pc::Screen& screen);

// DIR/NAME.png with what the screen shows and, in text mode, DIR/NAME.txt
// with its text, one line per row ending in a newline; both written as
// write_png writes. Throws std::runtime_error when a file cannot be written.
void write_shot(const std::filesystem::path& dir, const std::string& name,
                const pc::Screen& screen);

// A name that stays inside the shot folder: letters, digits, '_', '-', '.',
// not starting with '.'.
bool valid_shot_name(const std::string& name);

}  // namespace front
