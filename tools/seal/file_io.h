#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace seal {

std::vector<uint8_t> read_file(const std::filesystem::path& path);

// Writes a temporary file beside `path` and renames it over `path`, so that
// on any failure `path` is left as it was and no partial file remains.
void write_file_atomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace seal
