/*
 * Gets a password from a terminal, a file or standard input and turns it into key material.
 * read_password returns one line as raw bytes, keyboard_bytes checks and translates them character
 * by character, and key_material hashes the result. Emptiness and encoding are judged in the
 * second step, so an empty line passes the first. EchoOff and the signal handler share the
 * terminal's saved settings through globals, so only one EchoOff may exist at a time.
 */
#include "password.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "keymap/german.h"
#include "keymap/utf8.h"
#include "seal_error.h"

namespace seal {

namespace {

// Room for the longest typeable password in UTF-8 (three bytes per character
// at most) and its line end; a longer line is refused without being kept.
constexpr size_t kMaxLineBytes = 4 * kMaxPasswordChars + 2;

// Owns a descriptor and closes it when the scope ends, also by an exception. The -1 of a failed
// open may be held and is not closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string too_long_message() {
  return "the password is longer than " + std::to_string(kMaxPasswordChars) + " characters";
}

// Reads one line byte by byte, so that no stdio buffer keeps a copy.
Secret read_line(int fd, const std::string& what) {
  Secret line(kMaxLineBytes);
  for (;;) {
    uint8_t byte = 0;
    const ssize_t got = read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      throw SealError("cannot read the password from " + what + ": " + std::strerror(errno));
    }
    // End of input ends the line too, so a file without a final newline works and an empty one
    // gives an empty Secret.
    if (got == 0 || byte == '\n') {
      break;
    }
    if (!line.push_back(byte)) {
      throw SealError(too_long_message());
    }
  }
  // Drops the carriage return of a CRLF line end, and no more than one.
  if (!line.empty() && line.data()[line.size() - 1] == '\r') {
    line.pop_back();
  }
  return line;
}

Secret read_password_file(const std::filesystem::path& file) {
  Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw SealError("cannot open the password file " + file.string() + ": " + std::strerror(errno));
  }
  return read_line(fd.get(), file.string());
}

// The terminal's settings while echo is off, so that a signal puts them back.
int g_tty_fd = -1;
termios g_tty_saved{};

// The settings go back first, since the default action of these signals ends or stops the process.
// Raising the signal again under SIG_DFL then gives it that usual effect.
extern "C" void restore_tty_and_reraise(int signal_number) {
  tcsetattr(g_tty_fd, TCSAFLUSH, &g_tty_saved);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

class EchoOff {
 public:
  explicit EchoOff(int fd) {
    if (tcgetattr(fd, &g_tty_saved) != 0) {
      throw SealError(
          "cannot read the password: standard input is not a terminal; use "
          "--password-file FILE or --password-stdin");
    }
    // The saved settings and the descriptor must both be in place before the handlers are
    // installed, because a signal may arrive right after and the handler uses both.
    g_tty_fd = fd;
    for (int signal_number : kSignals) {
      std::signal(signal_number, restore_tty_and_reraise);
    }
    termios quiet = g_tty_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the newline while ECHO is off, so the second prompt starts on its own
    // line.
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  ~EchoOff() {
    tcsetattr(g_tty_fd, TCSAFLUSH, &g_tty_saved);
    for (int signal_number : kSignals) {
      std::signal(signal_number, SIG_DFL);
    }
    g_tty_fd = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
};

Secret prompt(int fd, const char* text) {
  if (write(fd, text, std::strlen(text)) < 0) {
    throw SealError(std::string("cannot write to the terminal: ") + std::strerror(errno));
  }
  return read_line(fd, "the terminal");
}

Secret read_password_terminal() {
  // Declared before echo_off and so destroyed after it: the descriptor is still open when the
  // settings are restored.
  Fd tty(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.get() < 0) {
    throw SealError(
        "cannot read the password: there is no terminal; use --password-file FILE "
        "or --password-stdin");
  }
  // Echo goes off before the first prompt, so that nothing typed after it shows.
  EchoOff echo_off(tty.get());
  Secret first = prompt(tty.get(), "Password: ");
  Secret second = prompt(tty.get(), "Password again: ");
  if (!(first == second)) {
    throw SealError("the two passwords differ");
  }
  return first;
}

uint8_t typeable_byte(char32_t code, size_t position) {
  const std::optional<uint8_t> byte = keymap::typeable_byte(code);
  if (!byte) {
    throw SealError("character " + std::to_string(position) +
                    " of the password cannot be typed on the viewer's German keyboard layout");
  }
  return *byte;
}

}  // namespace

Secret read_password(PasswordSource source, const std::filesystem::path& file) {
  switch (source) {
    case PasswordSource::File:
      return read_password_file(file);
    case PasswordSource::Stdin:
      return read_line(STDIN_FILENO, "standard input");
    case PasswordSource::Terminal:
      break;
  }
  return read_password_terminal();
}

Secret keyboard_bytes(const Secret& utf8) {
  if (utf8.empty()) {
    throw SealError("the password is empty");
  }
  Secret typed(kMaxPasswordChars);
  const std::string_view text(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  // The loop has no step of its own and relies on decode_utf8 to move `at` past each character.
  for (size_t at = 0; at < text.size();) {
    const std::optional<char32_t> code = keymap::decode_utf8(text, at);
    if (!code) {
      throw SealError("the password is not valid UTF-8");
    }
    // Positions count from 1. The character is translated before the room check, so an untypeable
    // 256th character is reported as untypeable, not as a length error.
    if (!typed.push_back(typeable_byte(*code, typed.size() + 1))) {
      throw SealError(too_long_message());
    }
  }
  return typed;
}

Secret key_material(const Secret& typed) {
  Secret digest = Secret::zeros(32);
  unsigned int length = 0;
  if (EVP_Digest(typed.data(), typed.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw SealError("SHA-256 failed");
  }
  return digest;
}

}  // namespace seal
