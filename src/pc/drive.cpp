#include "pc/drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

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

// The entry of `dir` that `component` names: the exact spelling first, else
// the first match ignoring case in name order, so the choice is repeatable.
std::optional<fs::path> find_entry(const fs::path& dir, std::string_view component) {
  std::error_code ec;
  if (fs::symlink_status(dir / std::string(component), ec).type() != fs::file_type::not_found &&
      !ec) {
    return dir / std::string(component);
  }
  std::vector<std::string> matches;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (same_ignoring_case(name, component)) matches.push_back(std::move(name));
  }
  if (matches.empty()) return std::nullopt;
  return dir / *std::min_element(matches.begin(), matches.end());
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

bool inside(const fs::path& path, const fs::path& root) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

// DOS's read-only attribute: no write permission for this user, or none at all.
bool read_only(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  return ::access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0;
}

}  // namespace

Drive::Drive(Memory& memory, fs::path root) : memory_(memory), root_(std::move(root)) {
  fds_.fill(-1);
}

Drive::~Drive() {
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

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

Drive::Lookup Drive::resolve(std::string_view dos_name) const {
  auto parts = components(dos_name);
  if (!parts) return {{}, kPathNotFound};
  std::error_code ec;
  fs::path root = fs::canonical(root_, ec);
  if (ec) return {{}, kPathNotFound};
  fs::path at = root;
  for (size_t i = 0; i < parts->size(); ++i) {
    bool last = i + 1 == parts->size();
    auto entry = find_entry(at, (*parts)[i]);
    if (!entry) return {{}, last ? kFileNotFound : kPathNotFound};
    fs::path real = fs::canonical(*entry, ec);
    if (ec) return {{}, last ? kFileNotFound : kPathNotFound};
    if (!inside(real, root)) return {{}, kAccessDenied};
    if (!last && !fs::is_directory(real, ec)) return {{}, kPathNotFound};
    at = real;
  }
  if (!fs::is_regular_file(at, ec)) return {{}, kAccessDenied};
  return {at, 0};
}

int* Drive::file(uint16_t handle) {
  if (handle < kFirstFileHandle || handle >= kHandleCount || fds_[handle] < 0) return nullptr;
  return &fds_[handle];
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
  Lookup found = resolve(name);
  if (found.error) return fail(regs, found.error);
  if (access != 0 && read_only(found.host_path)) return fail(regs, kAccessDenied);
  auto slot = std::find(fds_.begin() + kFirstFileHandle, fds_.end(), -1);
  if (slot == fds_.end()) return fail(regs, kNoHandleLeft);
  // The program only reads; the host file is never opened for writing.
  int fd = ::open(found.host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(regs, kAccessDenied);
  *slot = fd;
  succeed(regs, uint16_t(slot - fds_.begin()));
}

void Drive::close(Regs& regs) {
  int* fd = file(regs.bx);
  if (!fd) return fail(regs, kInvalidHandle);
  ::close(*fd);
  *fd = -1;
  succeed(regs, 0);
}

void Drive::read(Regs& regs) {
  int* fd = file(regs.bx);
  if (!fd) return fail(regs, kInvalidHandle);
  std::span<uint8_t> into = memory_.span({regs.dx, regs.ds}, regs.cx);
  size_t done = 0;
  while (done < into.size()) {
    ssize_t n = ::read(*fd, into.data() + done, into.size() - done);
    if (n < 0) return fail(regs, kAccessDenied);
    if (n == 0) break;
    done += size_t(n);
  }
  succeed(regs, uint16_t(done));
}

void Drive::seek(Regs& regs) {
  int* fd = file(regs.bx);
  if (!fd) return fail(regs, kInvalidHandle);
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (regs.al() > 2) return fail(regs, kInvalidFunction);
  int32_t offset = int32_t(uint32_t(regs.cx) << 16 | regs.dx);
  off_t at = ::lseek(*fd, offset, kWhence[regs.al()]);
  if (at < 0 || at > off_t(INT32_MAX)) return fail(regs, kInvalidFunction);
  regs.dx = uint16_t(uint32_t(at) >> 16);
  succeed(regs, uint16_t(at));
}

}  // namespace pc
