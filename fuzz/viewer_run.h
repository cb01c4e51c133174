#pragma once
// Whole runs of tovrek in this process for the viewer harnesses: a PC booted
// headless with the picture on its drive A:, the login typed by a key
// script, and the screen looked at while the picture shows.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "png_bytes.h"

namespace fuzz {

// The login the harness types: a wrong one (the plain viewer) or the one this
// build accepts (the encrypted viewer).
enum class Login { Wrong, Valid };

// SHA-256 of the valid password: the key material the program derives.
std::array<uint8_t, 32> valid_key_material();

// Runs tovrek on `file` as its picture with the login given. Any end other
// than the normal one (exit code 0) is a finding. When `expected` is given,
// the screen must show it while the picture is up: its pixels at the top
// left, each image line starting a screen line, black in the rest of the
// lines it covers.
void run_viewer(std::span<const uint8_t> file, Login login, const std::optional<Picture>& expected);

// The screen's size: what the reference picture is compared over.
inline constexpr uint32_t kScreenWidth = 1280;
inline constexpr uint32_t kScreenHeight = 1024;
// The largest picture compared with libpng: decoding more costs the fuzzer
// more time than it finds.
inline constexpr uint64_t kMaxPixels = 1u << 22;

// What the viewer must show of `file`: libpng's decode on this screen.
std::optional<Picture> shown_by_libpng(std::span<const uint8_t> file);

}  // namespace fuzz
