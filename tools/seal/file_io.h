#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace seal {

// The largest input file read: far beyond any picture the viewer shows.
inline constexpr size_t kMaxInputBytes = size_t{512} << 20;

// The whole file ("-": standard input); refuses anything but a regular
// file (without waiting on a named pipe or a device) and anything larger
// than kMaxInputBytes.
std::vector<uint8_t> read_file(const std::filesystem::path& path);

}  // namespace seal
