// tovrek-digest: prints the build settings TOVREK_USER_DIGEST and
// TOVREK_PASS_DIGEST for a user name and a password, taken as the code page
// 437 bytes that the viewer's German keyboard tables produce for them.
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "keymap/german.h"
#include "keymap/utf8.h"

namespace {

using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

constexpr int kUserHashRounds = 2;
constexpr int kPassHashRounds = 6;

constexpr std::string_view kUsage =
    "usage: tovrek-digest\n"
    "Reads a user name and a password (from the terminal without echo, or as two\n"
    "lines on standard input) and prints the CMake settings that make a build of\n"
    "the viewer accept them:\n"
    "  -DTOVREK_USER_DIGEST=<hex> -DTOVREK_PASS_DIGEST=<hex>\n"
    "Only characters that the viewer's German keyboard tables can type are allowed.\n";

// Wipes the secrets it holds when it goes.
struct Secret {
  std::string text;
  ~Secret() { OPENSSL_cleanse(text.data(), text.size()); }
};

// Clears the terminal's echo for its lifetime.
class NoEcho {
 public:
  NoEcho() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~NoEcho() {
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

bool read_line(const char* prompt, bool interactive, std::string& line) {
  if (interactive) std::cerr << prompt << std::flush;
  bool ok = static_cast<bool>(std::getline(std::cin, line));
  if (interactive) std::cerr << '\n';
  if (ok && !line.empty() && line.back() == '\r') line.pop_back();
  return ok;
}

// The bytes the German tables give for `text`, or a message why not.
bool to_typed_bytes(std::string_view what, std::string_view text, Secret& bytes,
                    std::string& error) {
  for (size_t at = 0; at < text.size();) {
    const auto cp = keymap::decode_utf8(text, at);
    if (!cp) {
      error = "the " + std::string(what) + " is not valid UTF-8";
      return false;
    }
    const auto byte = keymap::typeable_byte(*cp);
    if (!byte) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", unsigned(*cp));
      error = "the " + std::string(what) + " holds a character (" + code +
              ") that the viewer's German keyboard tables cannot type";
      return false;
    }
    bytes.text.push_back(static_cast<char>(*byte));
  }
  return true;
}

// SHA-256 applied `rounds` times, the first time to `bytes`.
Digest chained_sha256(std::string_view bytes, int rounds) {
  Digest digest;
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  for (int i = 1; i < rounds; ++i) SHA256(digest.data(), digest.size(), digest.data());
  return digest;
}

std::string hex(const Digest& digest) {
  std::string text;
  char pair[3];
  for (unsigned char b : digest) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

int fail(const std::string& message) {
  std::cerr << "tovrek-digest: " << message << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string_view arg = argv[1];
    const bool help = arg == "--help" || arg == "-h";
    (help ? std::cout : std::cerr) << kUsage;
    return help ? 0 : 2;
  }
  const bool interactive = isatty(STDIN_FILENO) == 1;
  Secret user_line, pass_line, user, pass;
  {
    std::optional<NoEcho> quiet;
    if (interactive) quiet.emplace();
    if (!read_line("User: ", interactive, user_line.text) ||
        !read_line("Pass: ", interactive, pass_line.text)) {
      return fail("expected a user name and a password, one per line");
    }
  }
  std::string error;
  if (!to_typed_bytes("user name", user_line.text, user, error) ||
      !to_typed_bytes("password", pass_line.text, pass, error)) {
    return fail(error);
  }
  std::cout << "-DTOVREK_USER_DIGEST=" << hex(chained_sha256(user.text, kUserHashRounds))
            << " -DTOVREK_PASS_DIGEST=" << hex(chained_sha256(pass.text, kPassHashRounds)) << '\n';
  return 0;
}
