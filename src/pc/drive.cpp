#include "pc/drive.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "keymap/quote.h"
#include "pc/memory.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMaxNameBytes = 128;

void fail(Regs& regs, uint16_t error) {
  regs.carry = true;
  regs.ax = error;
}

void succeed(Regs& regs, uint16_t ax) {
  regs.carry = false;
  regs.ax = ax;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The entry of the folder `dir` that `component` names: the exact spelling
// first, else the first match ignoring case in name order, so the choice is
// repeatable.
std::optional<std::string> find_entry(int dir, std::string_view component) {
  std::string exact(component);
  struct stat st {};
  if (::fstatat(dir, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return exact;
  int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return std::nullopt;
  DIR* entries = ::fdopendir(listing);
  if (!entries) {
    ::close(listing);
    return std::nullopt;
  }
  std::optional<std::string> first;
  while (const dirent* entry = ::readdir(entries)) {
    std::string_view name = entry->d_name;
    if (same_ignoring_case(name, component) && (!first || name < *first)) first = name;
  }
  ::closedir(entries);
  return first;
}

// Splits "A:\DIR\FILE.EXT" into its components; nullopt for another drive,
// an empty component or "..".
std::optional<std::vector<std::string_view>> components(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') {
    if (name[0] != 'a' && name[0] != 'A') return std::nullopt;
    name.remove_prefix(2);
  }
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) name.remove_prefix(1);
  std::vector<std::string_view> parts;
  while (true) {
    size_t end = name.find_first_of("\\/");
    std::string_view part = name.substr(0, end);
    if (part.empty() || part == "..") return std::nullopt;
    if (part != ".") parts.push_back(part);
    if (end == std::string_view::npos) break;
    name.remove_prefix(end + 1);
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

// `relative` opened beneath the folder `root` by the kernel, which refuses
// every way out (.., absolute or escaping symbolic links, magic links);
// -1 with errno ENOSYS where the kernel cannot.
int open_beneath(int root, const std::string& relative, int flags) {
#ifndef SYS_openat2  // a system without the call (the web build's)
  (void)root, (void)relative, (void)flags;
  errno = ENOSYS;
  return -1;
#else
  open_how how{};
  how.flags = uint64_t(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
  if (fd < 0 && errno == EPERM) errno = ENOSYS;  // a sandbox that forbids the call
  return int(fd);
#endif
}

// DOS's answer for a component that did not open.
uint16_t open_error(int error, bool last) {
  switch (error) {
    case ENOENT:
      return last ? Drive::kFileNotFound : Drive::kPathNotFound;
    case ENOTDIR:
      return Drive::kPathNotFound;
    default:  // ELOOP, EXDEV: a symbolic link that leads out; EACCES
      return Drive::kAccessDenied;
  }
}

bool is_link(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Whether DOS shows the open file as read-only: no write permission for this
// user, or none at all. Asked of the file itself, not of its name.
bool read_only(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (st.st_mode & 0222) == 0) return true;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::access(self.c_str(), W_OK) != 0;
}

bool is_regular(const HostFile& named) {
  struct stat st {};
  return ::fstat(named.fd(), &st) == 0 && S_ISREG(st.st_mode);
}

#ifdef __EMSCRIPTEN__
// The web build's files lie in the module's own memory, where no pipe or
// device can be, and its /proc/self/fd cannot open a file again: a file is
// opened for reading when it is looked up, and open_named copies that.
HostFile open_named(const HostFile& named) { return HostFile(::dup(named.fd())); }
constexpr int kFileFlags = O_RDONLY;
#else
// The file that `named` (a descriptor that only names it, O_PATH) stands
// for, opened for reading: the very file that was looked up, however its
// name changes meanwhile. Check it with is_regular first.
HostFile open_named(const HostFile& named) {
  const std::string self = "/proc/self/fd/" + std::to_string(named.fd());
  return HostFile(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
}

// A file is looked up without being opened, so that a named pipe or a
// device, which may block or act on being opened, never is.
constexpr int kFileFlags = O_PATH;
#endif
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY;

}  // namespace

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

HostFile::~HostFile() {
  if (fd_ >= 0) ::close(fd_);
}

int HostFile::release() { return std::exchange(fd_, -1); }

HostFile open_regular_file(const fs::path& path, const std::string& what) {
  const std::string cannot = "cannot read " + what + " " + keymap::quoted(path.string()) + ": ";
  HostFile named(::open(path.c_str(), kFileFlags | O_CLOEXEC));
  if (!named) throw std::runtime_error(cannot + std::strerror(errno));
  if (!is_regular(named)) {
    throw std::runtime_error(cannot + "not a regular file (a named pipe, a device or a folder)");
  }
  HostFile file = open_named(named);
  if (!file) throw std::runtime_error(cannot + std::strerror(errno));
  return file;
}

Drive::Drive(Memory& memory, const fs::path& root, Walk walk)
    : memory_(memory), root_(::open(root.c_str(), kFolderFlags | O_CLOEXEC)), walk_(walk) {}

Drive::Drive(Memory& memory, HostFile file, std::vector<std::string> dos_path)
    : memory_(memory), one_file_(std::move(file)), one_path_(std::move(dos_path)) {}

Drive::~Drive() = default;

void Drive::serve(Regs& regs) {
  switch (regs.ah()) {
    case 0x3D:
      return open(regs);
    case 0x3E:
      return close(regs);
    case 0x3F:
      return read(regs);
    case 0x42:
      return seek(regs);
    default:
      return fail(regs, kInvalidFunction);
  }
}

Drive::Found Drive::find(std::string_view dos_name) const {
  auto parts = components(dos_name);
  if (!parts) return {{}, kPathNotFound};
  return one_file_ ? find_the_one_file(*parts) : find_in_folder(*parts);
}

// Each component is looked up in the folder opened for the one before it,
// and opened from the drive's root, so what was found is what is opened,
// however the tree changes meanwhile.
Drive::Found Drive::find_in_folder(const std::vector<std::string_view>& parts) const {
  if (!root_) return {{}, kPathNotFound};
  HostFile at(::fcntl(root_.fd(), F_DUPFD_CLOEXEC, 0));
  if (!at) return {{}, kNoHandleLeft};  // the host has no descriptor left
  std::string walked;  // the real names so far, from the root
  bool kernel = walk_ == Walk::kKernel;
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    auto name = find_entry(at.fd(), parts[i]);
    if (!name) return {{}, last ? kFileNotFound : kPathNotFound};
    walked += (walked.empty() ? "" : "/") + *name;
    int flags = last ? kFileFlags : kFolderFlags;
    int fd = kernel ? open_beneath(root_.fd(), walked, flags) : -1;
    if (kernel && fd < 0 && errno == ENOSYS) kernel = false;  // from here on, per component
    if (!kernel) fd = ::openat(at.fd(), name->c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int error = errno;
      if (!kernel && is_link(at.fd(), *name)) return {{}, kAccessDenied};
      return {{}, open_error(error, last)};
    }
    at = HostFile(fd);
  }
  if (!is_regular(at)) return {{}, kAccessDenied};
  HostFile file = open_named(at);
  if (!file) return {{}, kAccessDenied};
  return {std::move(file), 0};
}

Drive::Found Drive::find_the_one_file(const std::vector<std::string_view>& parts) const {
  size_t same = 0;
  while (same < parts.size() && same < one_path_.size() &&
         same_ignoring_case(parts[same], one_path_[same])) {
    ++same;
  }
  if (same == one_path_.size() && parts.size() == same) {
    HostFile copy(::fcntl(one_file_.fd(), F_DUPFD_CLOEXEC, 0));
    if (!copy) return {{}, kNoHandleLeft};  // the host has no descriptor left
    return {std::move(copy), 0};
  }
  if (same == one_path_.size()) return {{}, kPathNotFound};  // the file as a folder
  if (same == parts.size()) return {{}, kAccessDenied};      // a folder on the way
  return {{}, same + 1 == parts.size() ? kFileNotFound : kPathNotFound};
}

Drive::OpenFile* Drive::file(uint16_t handle) {
  if (handle < kFirstFileHandle || handle >= kHandleCount || !files_[handle].file) return nullptr;
  return &files_[handle];
}

void Drive::open(Regs& regs) {
  std::string name;
  for (FarPtr p{regs.dx, regs.ds};; p = p + 1) {
    uint8_t c = memory_.read8(p);
    if (c == 0) break;
    if (name.size() >= kMaxNameBytes) return fail(regs, kPathNotFound);
    name.push_back(char(c));
  }
  uint8_t access = regs.al() & 0x07;
  if (access > 2) return fail(regs, kInvalidAccessCode);
  Found found = find(name);
  if (found.error) return fail(regs, found.error);
  if (!found.file) return fail(regs, kNoHandleLeft);  // the host has none either
  if (access != 0 && read_only(found.file.fd())) return fail(regs, kAccessDenied);
  auto slot = std::find_if(files_.begin() + kFirstFileHandle, files_.end(),
                           [](const OpenFile& f) { return !f.file; });
  if (slot == files_.end()) return fail(regs, kNoHandleLeft);
  // The program only reads; the host file is never opened for writing.
  *slot = {std::move(found.file), 0, {}};
  succeed(regs, uint16_t(slot - files_.begin()));
}

void Drive::close(Regs& regs) {
  OpenFile* open = file(regs.bx);
  if (!open) return fail(regs, kInvalidHandle);
  *open = {};
  succeed(regs, 0);
}

void Drive::read(Regs& regs) {
  OpenFile* open = file(regs.bx);
  if (!open) return fail(regs, kInvalidHandle);
  std::span<uint8_t> into = memory_.span({regs.dx, regs.ds}, regs.cx);
  ssize_t done = open->ahead.read(open->file.fd(), open->position, into);
  if (done < 0) return fail(regs, kAccessDenied);
  open->position += off_t(done);
  succeed(regs, uint16_t(done));
}

void Drive::seek(Regs& regs) {
  OpenFile* open = file(regs.bx);
  if (!open) return fail(regs, kInvalidHandle);
  if (regs.al() > 2) return fail(regs, kInvalidFunction);
  int32_t offset = int32_t(uint32_t(regs.cx) << 16 | regs.dx);
  off_t origin = 0;
  if (regs.al() == 1) origin = open->position;
  if (regs.al() == 2) {
    struct stat st {};
    if (::fstat(open->file.fd(), &st) != 0) return fail(regs, kInvalidFunction);
    origin = st.st_size;
  }
  off_t at = origin + offset;
  if (at < 0 || at > off_t(INT32_MAX)) return fail(regs, kInvalidFunction);
  open->position = at;
  regs.dx = uint16_t(uint32_t(at) >> 16);
  succeed(regs, uint16_t(at));
}

}  // namespace pc
