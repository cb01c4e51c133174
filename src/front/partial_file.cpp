#include "front/partial_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "keymap/quote.h"

namespace front {

namespace {

std::vector<FileId> g_protected;  // ProtectedInputs' list

// The temporary names a signal handler removes: plain memory, written
// before a slot is marked used and read only after.
struct Slot {
  volatile sig_atomic_t used = 0;
  char path[PATH_MAX] = {};
};
std::array<Slot, 8> g_slots;

int take_slot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (size_t i = 0; i < g_slots.size(); ++i) {
    if (g_slots[i].used) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_slots[i].used = 1;
    return int(i);
  }
  return -1;
}

void free_slot(int slot) {
  if (slot >= 0) g_slots[size_t(slot)].used = 0;
}

std::runtime_error cannot_write(const std::filesystem::path& path, const std::string& why) {
  return std::runtime_error("cannot write " + keymap::quoted(path.string()) + ": " + why);
}

void refuse_inputs(const std::filesystem::path& path) {
  if (names_one_of(path, g_protected)) {
    throw cannot_write(path, "it is an input of this run, which tovrek never writes over");
  }
}

}  // namespace

std::optional<FileId> file_id(const std::filesystem::path& path, bool follow_links) {
  struct stat status {};
  int result = follow_links ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  if (result != 0) return std::nullopt;
  return FileId{status.st_dev, status.st_ino};
}

std::optional<FileId> file_id(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return FileId{status.st_dev, status.st_ino};
}

bool names_one_of(const std::filesystem::path& path, const std::vector<FileId>& inputs) {
  for (bool follow : {false, true}) {
    std::optional<FileId> id = file_id(path, follow);
    if (id && std::ranges::find(inputs, *id) != inputs.end()) return true;
  }
  return false;
}

ProtectedInputs::ProtectedInputs(std::vector<FileId> inputs) { g_protected = std::move(inputs); }

ProtectedInputs::~ProtectedInputs() { g_protected.clear(); }

PartialFile::PartialFile(const std::filesystem::path& path) : path_(path) {
  refuse_inputs(path_);
  std::string leaf = ".";
  leaf += path.filename().string();
  leaf += ".XXXXXX";
  temp_ = (path.parent_path() / leaf).string();
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd_ < 0) throw cannot_write(path_, std::strerror(errno));
  slot_ = take_slot(temp_);
  if (slot_ < 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
    throw cannot_write(path_, "too many files are being written at once");
  }
}

PartialFile::~PartialFile() {
  if (fd_ >= 0) ::close(fd_);
  if (slot_ >= 0) ::unlink(temp_.c_str());
  free_slot(slot_);
}

void PartialFile::commit(bool replace) {
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw cannot_write(path_, std::strerror(errno));
  refuse_inputs(path_);
  if (!(replace ? ::rename(temp_.c_str(), path_.c_str()) == 0 : place_if_free())) {
    throw cannot_write(path_, std::strerror(errno));
  }
  free_slot(slot_);
  slot_ = -1;
}

// Where the file system cannot rename without replacing, a hard link
// claims the name or fails as well.
bool PartialFile::place_if_free() const {
  if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL || ::link(temp_.c_str(), path_.c_str()) != 0) return false;
  ::unlink(temp_.c_str());
  return true;
}

void remove_partial_files() noexcept {
  for (Slot& slot : g_slots) {
    if (slot.used) ::unlink(slot.path);
  }
}

}  // namespace front
