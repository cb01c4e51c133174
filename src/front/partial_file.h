#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace front {

// A host file as the kernel knows it, whatever names lead to it.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The file `path` names, following symbolic links or not; none when it
// names nothing.
std::optional<FileId> file_id(const std::filesystem::path& path, bool follow_links);
// The file open as `fd`.
std::optional<FileId> file_id(int fd);

// Whether `path`, or the file a symbolic link there leads to, is one of
// `inputs`.
bool names_one_of(const std::filesystem::path& path, const std::vector<FileId>& inputs);

// The files a run reads (its picture, login file, key script): while an
// object lives, no PartialFile is made or put in place over one of them,
// under any name. One at a time; the list is empty outside a run.
class ProtectedInputs {
 public:
  explicit ProtectedInputs(std::vector<FileId> inputs);
  ~ProtectedInputs();
  ProtectedInputs(const ProtectedInputs&) = delete;
  ProtectedInputs& operator=(const ProtectedInputs&) = delete;
};

// A new file written under a temporary name beside its own (made with
// O_EXCL, mode 0600) and renamed into place only when whole, so that no
// reader ever sees it half-written. Until then the object's end, or a
// terminating signal through remove_partial_files(), removes it.
class PartialFile {
 public:
  // Throws std::runtime_error naming the file and why it cannot be written,
  // an input of the run among the reasons.
  explicit PartialFile(const std::filesystem::path& path);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  int fd() const { return fd_; }

  // Closes the file and gives it its name, replacing what had the name
  // (without following a symbolic link) when `replace`, else only where
  // the name is free. Throws std::runtime_error.
  void commit(bool replace);

 private:
  bool place_if_free() const;

  std::filesystem::path path_;
  std::string temp_;
  int fd_ = -1;
  int slot_ = -1;  // in the table of files a signal removes
};

// Removes every PartialFile not yet in place. Async-signal-safe: for the
// handlers of terminating signals, which never return to the objects.
void remove_partial_files() noexcept;

}  // namespace front
