/*
 * Reads a whole input into memory, from standard input or from a regular file. A named file is
 * opened first and then examined through its descriptor, and both sources end in the same bounded
 * read loop. Failures are thrown as SealError with the quoted name.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/output_file.h"
#include "keymap/quote.h"
#include "seal_error.h"

namespace seal {

namespace {

// Reads errno, so call it right after the failed system call.
std::string system_error(const std::string& what, const std::string& name) {
  return what + " " + name + ": " + std::strerror(errno);
}

std::vector<uint8_t> read_all(int fd, const std::string& name) {
  std::vector<uint8_t> bytes;
  constexpr size_t kPiece = 1 << 16;
  for (;;) {
    if (bytes.size() >= kMaxInputBytes) {
      throw SealError(name + " is larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB");
    }
    const size_t at = bytes.size();
    // Grows the buffer by 64 KiB before each read and trims it to what arrived, so a short read
    // leaves no gap and `at` is right after an interruption.
    bytes.resize(at + kPiece);
    const ssize_t got = read(fd, bytes.data() + at, kPiece);
    if (got < 0 && errno == EINTR) {
      bytes.resize(at);
      continue;
    }
    if (got < 0) throw SealError(system_error("cannot read", name));
    bytes.resize(at + size_t(got));
    if (got == 0) return bytes;
  }
}

// Sole owner of a descriptor: copying is deleted so that it is closed once, also when read_file
// throws.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  if (tool::is_standard_stream(path)) return read_all(STDIN_FILENO, "standard input");
  const std::string name = keymap::quoted(path.string());
  // Opened once, without waiting for a writer (a named pipe) or a device,
  // and checked on the descriptor: nothing can be swapped in between.
  const Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) throw SealError(system_error("cannot open", name));
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) throw SealError(system_error("cannot read", name));
  // Opening a folder for reading succeeds, so it has to be refused here.
  if (S_ISDIR(status.st_mode)) throw SealError("cannot read " + name + ": it is a folder");
  if (!S_ISREG(status.st_mode)) {
    throw SealError("cannot read " + name + ": it is not a regular file (a named pipe, a "
                    "device or a socket); give it as - on standard input");
  }
  return read_all(fd.get(), name);
}

}  // namespace seal
