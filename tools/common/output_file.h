#pragma once
// Output files that lose nothing: never written over one of the tool's
// inputs (whatever path or hard link names it), over an existing file without
// --force, or into anything but a regular file; and appearing whole or not at
// all.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "common/arguments.h"

namespace tool {

// Throws ToolError when `output` must not be written: it is one of `inputs`,
// it exists and `force` is not given, or it is not a regular file.
void check_output(const std::filesystem::path& output, bool force,
                  std::span<const std::filesystem::path> inputs);

// Writes a temporary file in the output's folder with `mode` and renames it
// to `output` (over an existing regular file only with `force`); the
// temporary file is removed on every way out, signals included. "-" writes to
// standard output.
void write_output(const std::filesystem::path& output, std::span<const uint8_t> bytes, mode_t mode,
                  bool force);

// The mode an ordinary new file gets under the current umask.
mode_t default_file_mode();

}  // namespace tool
