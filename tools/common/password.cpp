/*
 * Reads secret lines from a descriptor, a file or the controlling terminal, and turns them into
 * keyboard bytes, hashes and hex digits. Whatever the source, a line comes in as raw bytes through
 * read_secret_line; typed_bytes then maps its characters, and sha256_chain and hex work on the
 * result. The terminal class registers its settings with the signal guard while it lives, so its
 * lifetime must span the prompts. Failures are thrown as ToolError.
 */
#include "common/password.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include "common/arguments.h"
#include "common/signal_guard.h"
#include "common/tool_error.h"
#include "keymap/german.h"
#include "keymap/quote.h"
#include "keymap/utf8.h"

namespace tool {

namespace {

// Room for the longest typeable line in UTF-8 (three bytes per character at
// most) and its line end.
constexpr size_t kMaxLineBytes = 4 * kMaxTypedChars + 2;
constexpr size_t kDigestBytes = 32;

std::string too_long(std::string_view what) {
  return "the " + std::string(what) + " is longer than " + std::to_string(kMaxTypedChars) +
         " characters";
}

// A write may take only part of the text, so the loop drops what went out and continues with the
// rest; an interrupted call is repeated.
void write_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0)
      throw ToolError(std::string("cannot write to the terminal: ") + std::strerror(errno));
    text.remove_prefix(size_t(written));
  }
}

}  // namespace

// Takes one byte per read so that nothing beyond the line end is consumed: a second call on the
// same descriptor starts at the next line.
Secret read_secret_line(int fd, const std::string& what, bool* ended) {
  Secret line(kMaxLineBytes);
  // Tells an empty line from the end of the input: a lone "\n" gives an empty Secret with `*ended`
  // false, while no byte at all sets it to true. A last line without "\n" is accepted.
  bool any = false;
  for (;;) {
    uint8_t byte = 0;
    const ssize_t got = read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ToolError("cannot read from " + what + ": " + std::strerror(errno));
    if (got == 0) break;
    any = true;
    if (byte == '\n') break;
    if (!line.push_back(byte)) {
      OPENSSL_cleanse(&byte, sizeof byte);
      throw ToolError("a line of " + what + " is longer than " + std::to_string(kMaxTypedChars) +
                      " characters");
    }
  }
  // Drops one '\r' at most, so "ab\r\n" gives "ab"; a '\r' elsewhere in the line stays.
  if (!line.empty() && line.data()[line.size() - 1] == '\r') line.pop_back();
  if (ended != nullptr) *ended = !any;
  return line;
}

Secret read_first_line(const std::filesystem::path& file, const std::string& what) {
  if (is_standard_stream(file)) return read_secret_line(STDIN_FILENO, "standard input");
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw ToolError("cannot open " + what + " " + keymap::quoted(file.string()) + ": " + std::strerror(errno));
  // The descriptor is a plain int that no destructor closes, so both ways out close it.
  try {
    Secret line = read_secret_line(fd, keymap::quoted(file.string()));
    close(fd);
    return line;
  } catch (...) {
    close(fd);
    throw;
  }
}

QuietTerminal::QuietTerminal(const std::string& advice) {
  fd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios saved{};
  // The destructor does not run for an object whose constructor throws, so an opened descriptor is
  // closed here by hand.
  if (fd_ < 0 || tcgetattr(fd_, &saved) != 0) {
    if (fd_ >= 0) close(fd_);
    throw ToolError("there is no terminal to ask on; " + advice);
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Shows the line end although ECHO is off; without it the next prompt would continue on the same
  // line.
  quiet.c_lflag |= ECHONL;
  // The guard comes first, so that a signal between the two finds what to
  // put back; echo goes off before the first prompt.
  guard_terminal(fd_, saved, quiet);
  saved_ = saved;
  quiet_ = quiet;
  // TCSAFLUSH also discards input typed ahead, before echo went off.
  tcsetattr(fd_, TCSAFLUSH, &quiet);
}

// The order matters: the guard is released only after the settings are back, so a signal in
// between still restores them, and the descriptor is closed only once no handler uses it.
QuietTerminal::~QuietTerminal() {
  tcsetattr(fd_, TCSAFLUSH, &saved_);
  release_terminal();
  close(fd_);
}

Secret QuietTerminal::ask(std::string_view prompt) {
  write_text(fd_, prompt);
  bool ended = false;
  Secret line = read_secret_line(fd_, "the terminal", &ended);
  if (ended) throw ToolError("the terminal input ended");
  return line;
}

Secret QuietTerminal::ask_echoed(std::string_view prompt) {
  // TCSADRAIN, unlike TCSAFLUSH, keeps input that is typed ahead. The quiet settings return on
  // success and on failure alike.
  tcsetattr(fd_, TCSADRAIN, &saved_);
  try {
    Secret line = ask(prompt);
    tcsetattr(fd_, TCSADRAIN, &quiet_);
    return line;
  } catch (...) {
    tcsetattr(fd_, TCSADRAIN, &quiet_);
    throw;
  }
}

Secret QuietTerminal::ask_twice(std::string_view prompt, std::string_view again) {
  Secret first = ask(prompt);
  Secret second = ask(again);
  if (!(first == second)) throw ToolError("the two passwords differ");
  return first;
}

void warn_if_short(std::string_view tool_name, const Secret& typed) {
  if (typed.size() >= kShortPassword) return;
  std::cerr << tool_name << ": warning: the password is shorter than " << kShortPassword
            << " characters: it is found quickly by trying\n";
}

Secret typed_bytes(const Secret& utf8, std::string_view what) {
  Secret typed(kMaxTypedChars);
  const std::string_view text(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  // The loop has no step of its own: decode_utf8 moves `at` past the character it read.
  for (size_t at = 0; at < text.size();) {
    const std::optional<char32_t> code = keymap::decode_utf8(text, at);
    if (!code) throw ToolError("the " + std::string(what) + " is not valid UTF-8");
    const std::optional<uint8_t> byte = keymap::typeable_byte(*code);
    if (!byte) {
      // Each accepted character adds exactly one byte, so the size gives the position: with two
      // stored, the failing one is character 3.
      throw ToolError("character " + std::to_string(typed.size() + 1) + " of the " +
                      std::string(what) +
                      " cannot be typed on the viewer's German keyboard layout");
    }
    if (!typed.push_back(*byte)) throw ToolError(too_long(what));
  }
  return typed;
}

// Later rounds hash the 32 raw digest bytes, not their hex text, and write the result over them.
// With `rounds` 3 the input is hashed once and the digest twice; a value below 1 still hashes
// once.
Secret sha256_chain(const Secret& bytes, int rounds) {
  Secret digest = Secret::zeros(kDigestBytes);
  unsigned int length = 0;
  bool ok =
      EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1;
  for (int i = 1; ok && i < rounds; ++i) {
    ok = EVP_Digest(digest.data(), digest.size(), digest.data(), &length, EVP_sha256(), nullptr) ==
         1;
  }
  if (!ok || length != kDigestBytes) throw ToolError("SHA-256 failed");
  return digest;
}

// High half first, leading zeros kept: 0x0A gives "0a", so a 32-byte digest always gives 64
// digits.
std::string hex(const Secret& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : bytes.bytes()) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace tool
