/*
 * Writes a tool's result so that the output name shows either the old state or the complete new
 * file. check_output can refuse a bad target early, before any bytes exist; write_output then
 * fills a hidden temporary file beside the target, sets its mode, syncs and closes it, and renames
 * it into place. Failures are thrown as ToolError, and the Temporary object removes the unfinished
 * file on the way out. Standard output is written directly, without these steps.
 */
#include "common/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/signal_guard.h"
#include "common/tool_error.h"
#include "keymap/quote.h"

namespace tool {

namespace {

// Reads errno, so call it straight after the failed call, before anything else can change it.
std::string system_error(const std::string& what, const std::filesystem::path& path) {
  return what + " " + keymap::quoted(path.string()) + ": " + std::strerror(errno);
}

// write may take only part: if 4 of 10 bytes go out, the loop continues with the other 6. A
// signal's interruption is retried, while a result of 0 counts as failure so that the loop cannot
// spin.
void write_all(int fd, std::span<const uint8_t> bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw ToolError(system_error("cannot write", path));
    bytes = bytes.subspan(size_t(written));
  }
}

// Device and inode together identify a file, so hard links and symbolic links to it match under
// any name.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Refuses a target that is there but no regular file (followed through
// symbolic links); true when there is one.
bool existing_regular_file(const std::filesystem::path& path) {
  struct stat target {};
  if (stat(path.c_str(), &target) != 0) {
    if (errno == ENOENT) return false;
    throw ToolError(system_error("cannot write", path));
  }
  if (!S_ISREG(target.st_mode)) {
    throw ToolError("will not write " + keymap::quoted(path.string()) + ": it is not a regular file");
  }
  return true;
}

// Renames the finished temporary file into place: never over an existing
// file without `force`, even one that appeared since the check.
void move_into_place(const std::string& temporary, const std::filesystem::path& output,
                     bool force) {
  // RENAME_NOREPLACE makes the kernel check and rename in one step, so a file created meanwhile
  // yields EEXIST instead of being overwritten.
  if (force) {
    existing_regular_file(output);
    if (rename(temporary.c_str(), output.c_str()) == 0) return;
  } else if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, output.c_str(), RENAME_NOREPLACE) ==
             0) {
    return;
  }
  if (errno == EEXIST) {
    throw ToolError(keymap::quoted(output.string()) + " exists; give --force to replace it");
  }
  throw ToolError(system_error("cannot write", output));
}

// The temporary file: its descriptor closed and, unless kept, its name
// removed when it goes.
class Temporary {
 public:
  explicit Temporary(const std::filesystem::path& output) {
    // The same folder as the output keeps the rename within one directory: "out/a.png" gets the
    // pattern "out/.a.png.XXXXXX".
    const std::filesystem::path folder = output.parent_path().empty() ? "." : output.parent_path();
    // Built by appending: GCC 12 sees a false overlap in "." + name.
    std::string hidden = ".";
    hidden += output.filename().string();
    hidden += ".XXXXXX";
    name_ = (folder / hidden).string();
    fd_ = create_guarded_temporary_file(name_);
    if (fd_ < 0) throw ToolError(system_error("cannot create a file in", folder));
  }
  ~Temporary() {
    if (fd_ >= 0) close(fd_);
    if (!kept_) unlink(name_.c_str());
    release_temporary_file();
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  void close_file() {
    const int closed = close(fd_);
    // Cleared before the throw, or the destructor would close the descriptor a second time.
    fd_ = -1;
    if (closed != 0) throw ToolError(system_error("cannot write", name_));
  }
  void keep() { kept_ = true; }

 private:
  std::string name_;
  int fd_ = -1;
  bool kept_ = false;
};

}  // namespace

mode_t default_file_mode() {
  // umask can be read only by setting it, so the old mask is put back at once. A mask of 022 gives
  // 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

void check_output(const std::filesystem::path& output, bool force,
                  std::span<const std::filesystem::path> inputs) {
  if (is_standard_stream(output)) return;
  struct stat target {};
  if (stat(output.c_str(), &target) != 0) return;  // a new file: the write says what is wrong
  // Inputs are compared before `force` is considered, so --force cannot replace an input and the
  // message never suggests it.
  for (const std::filesystem::path& input : inputs) {
    struct stat source {};
    if (!is_standard_stream(input) && stat(input.c_str(), &source) == 0 &&
        same_file(source, target)) {
      throw ToolError("will not write " + keymap::quoted(output.string()) + ": it is the input " +
                      keymap::quoted(input.string()));
    }
  }
  if (existing_regular_file(output) && !force) {
    throw ToolError(keymap::quoted(output.string()) + " exists; give --force to replace it");
  }
}

void write_output(const std::filesystem::path& output, std::span<const uint8_t> bytes, mode_t mode,
                  bool force) {
  if (is_standard_stream(output)) {
    write_all(STDOUT_FILENO, bytes, "standard output");
    return;
  }
  Temporary temporary(output);
  write_all(temporary.fd(), bytes, temporary.name());
  // Mode and contents are settled before the rename, so the final name never shows a file with the
  // temporary's permissions.
  if (fchmod(temporary.fd(), mode) != 0 || fsync(temporary.fd()) != 0) {
    throw ToolError(system_error("cannot write", temporary.name()));
  }
  temporary.close_file();
  move_into_place(temporary.name(), output, force);
  // Only after the move: if that throws, the destructor still unlinks the temporary file.
  temporary.keep();
}

}  // namespace tool
