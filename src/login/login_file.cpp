#include "login/login_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "keymap/quote.h"

namespace login {

namespace {

constexpr std::string_view kFirstLine =
    "tovrek login file: check values of one user name and password, made by tovrek-digest";

// A login file is three short lines; anything much larger is not one.
constexpr size_t kMaxFileBytes = 4096;

// The next line without its end, LF or CRLF (an editor may have saved it so).
std::string_view take_line(std::string_view& text) {
  const size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return lower;
}

// A descriptor that closes with the object.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Up to `limit` bytes of `fd`, or nullopt on a read error.
std::optional<std::string> read_up_to(int fd, size_t limit) {
  std::string text(limit, '\0');
  size_t used = 0;
  while (used < limit) {
    const ssize_t n = ::read(fd, text.data() + used, limit - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    used += size_t(n);
  }
  text.resize(used);
  return text;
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
  // The last newline is already gone here, so even one extra blank line is refused.
  if (!text.empty()) throw LoginFileError("it holds more than the two check values");
  return values;
}

CheckValues read_login_file(const std::filesystem::path& path) {
  const std::string name = "the login file " + keymap::quoted(path.string());
  // Opened once and judged by what the descriptor is: a named pipe swapped
  // in after a check by name could make tovrek wait for ever.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.fd() < 0) throw LoginFileError("cannot read " + name + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
    throw LoginFileError("cannot read " + name +
                         ": not a regular file (a named pipe, a device or a folder)");
  }
  const std::optional<std::string> text = read_up_to(file.fd(), kMaxFileBytes + 1);
  if (!text) throw LoginFileError("cannot read " + name + ": " + std::strerror(errno));
  try {
    return parse_login_file(*text);
  } catch (const LoginFileError& problem) {
    throw LoginFileError(name + " is damaged: " + problem.what());
  }
}

}  // namespace login
