#include "login/login_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "keymap/quote.h"

namespace login {

namespace {

constexpr std::string_view kFirstLine =
    "tovrek login file: check values of one user name and password, made by tovrek-digest";

// A login file is three short lines; anything much larger is not one.
constexpr size_t kMaxFileBytes = 4096;

std::string_view take_line(std::string_view& text) {
  const size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return lower;
}

// The value of the line `NAME=DIGEST` for `name`, checked.
std::string digest_line(std::string_view line, std::string_view name) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos || line.substr(0, equals) != name) {
    throw LoginFileError("expected a line " + std::string(name) + "=<64 hexadecimal digits>");
  }
  const std::string_view value = line.substr(equals + 1);
  if (!is_digest_text(value)) {
    throw LoginFileError(std::string(name) + " is not 64 hexadecimal digits");
  }
  return lower_case(value);
}

}  // namespace

bool is_digest_text(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string format_login_file(const CheckValues& values) {
  return std::string(kFirstLine) + "\n" + std::string(kUserSetting) + "=" + values.user_digest +
         "\n" + std::string(kPassSetting) + "=" + values.pass_digest + "\n";
}

CheckValues parse_login_file(std::string_view text) {
  if (text.size() > kMaxFileBytes) throw LoginFileError("it is too large to be a login file");
  if (take_line(text) != kFirstLine) {
    throw LoginFileError("it is not a login file (make one with tovrek-digest --output FILE)");
  }
  CheckValues values;
  values.user_digest = digest_line(take_line(text), kUserSetting);
  values.pass_digest = digest_line(take_line(text), kPassSetting);
  if (!text.empty()) throw LoginFileError("it holds more than the two check values");
  return values;
}

CheckValues read_login_file(const std::filesystem::path& path) {
  const std::string name = "the login file " + keymap::quoted(path.string());
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw LoginFileError("cannot read " + name + ": it is missing or not a regular file");
  }
  std::ifstream file(path, std::ios::binary);
  std::string text(kMaxFileBytes + 1, '\0');
  if (file) file.read(text.data(), std::streamsize(text.size()));
  if (file.bad() || (!file && !file.eof())) throw LoginFileError("cannot read " + name);
  text.resize(size_t(file.gcount()));
  try {
    return parse_login_file(text);
  } catch (const LoginFileError& problem) {
    throw LoginFileError(name + " is damaged: " + problem.what());
  }
}

}  // namespace login
