#pragma once
// Login files: the two check values of one user name and password, in the
// form the build settings give them, so that tovrek can boot with a login
// other than the built-in one.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace login {

// The names of the two check values, as build settings and boot settings.
inline constexpr std::string_view kUserSetting = "TOVREK_USER_DIGEST";
inline constexpr std::string_view kPassSetting = "TOVREK_PASS_DIGEST";

// How many times SHA-256 is applied to the typed user name and password.
inline constexpr int kUserHashRounds = 2;
inline constexpr int kPassHashRounds = 6;

// 64 hexadecimal digits each (lower case when written).
struct CheckValues {
  std::string user_digest;
  std::string pass_digest;
};

class LoginFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True for 64 hexadecimal digits.
bool is_digest_text(std::string_view text);

// The file's text: a first line that says what it is, then one
// NAME=DIGEST line for each check value.
std::string format_login_file(const CheckValues& values);

// The check values of a login file's text; throws LoginFileError saying
// what is wrong.
CheckValues parse_login_file(std::string_view text);

// Reads and parses a login file; throws LoginFileError naming the file.
CheckValues read_login_file(const std::filesystem::path& path);

}  // namespace login
