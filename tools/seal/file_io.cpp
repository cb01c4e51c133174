#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "seal_error.h"

namespace seal {

namespace {

std::string system_error(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

void write_all(int fd, std::span<const uint8_t> bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      throw SealError(system_error("cannot write", path));
    }
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
}

// The mode an ordinary new file gets under the current umask.
mode_t default_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    throw SealError("cannot read " + path.string() + ": it is a folder");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw SealError(system_error("cannot open", path));
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) {
    throw SealError(system_error("cannot read", path));
  }
  return bytes;
}

void write_file_atomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::string hidden_name = ".";
  hidden_name += path.filename().string();
  hidden_name += ".XXXXXX";
  std::string temporary = (folder / hidden_name).string();
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    throw SealError(system_error("cannot create a file in", folder));
  }
  try {
    write_all(fd, bytes, temporary);
    if (fchmod(fd, default_file_mode()) != 0 || fsync(fd) != 0) {
      throw SealError(system_error("cannot write", temporary));
    }
    const int closed = close(fd);
    fd = -1;
    if (closed != 0) {
      throw SealError(system_error("cannot write", temporary));
    }
  } catch (...) {
    if (fd >= 0) {
      close(fd);
    }
    unlink(temporary.c_str());
    throw;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string message = system_error("cannot write", path);
    unlink(temporary.c_str());
    throw SealError(message);
  }
}

}  // namespace seal
