#pragma once
// Drive A: as DOS shows it: a host folder, or one host file, read through the
// handle functions of INT 21h (3Dh open, 3Eh close, 3Fh read, 42h seek).
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/read_ahead.h"
#include "pc/regs.h"

namespace pc {

class Memory;

// A host file opened for reading; closed with the object.
class HostFile {
 public:
  HostFile() = default;
  explicit HostFile(int fd) : fd_(fd) {}
  HostFile(HostFile&& other) noexcept : fd_(other.release()) {}
  HostFile& operator=(HostFile&& other) noexcept;
  ~HostFile();

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

// Opens a regular host file for reading. The name is looked up first and the
// file opened only once it is known to be a regular one: a named pipe or a
// device is refused, never opened. Throws std::runtime_error with a
// message that names the file (as `what` and its path) and says what is
// wrong with it.
HostFile open_regular_file(const std::filesystem::path& path,
                           const std::string& what = "the image file");

class Drive {
 public:
  // DOS error codes that the file functions return in AX with CF set.
  enum Error : uint16_t {
    kInvalidFunction = 1,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kNoHandleLeft = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kInvalidAccessCode = 0x0C,
  };
  static constexpr uint16_t kFirstFileHandle = 5;  // 0..4 are the standard devices
  static constexpr uint16_t kHandleCount = 20;

  // How a name's host path is walked. Both stay inside the folder whatever
  // it is changed into meanwhile; `kKernel` also follows symbolic links that
  // stay inside it.
  enum class Walk {
    kKernel,        // openat2 beneath the folder, else kPerComponent
    kPerComponent,  // openat per component, following no symbolic link
  };

  // A drive that is the host folder `root`.
  Drive(Memory& memory, const std::filesystem::path& root, Walk walk = Walk::kKernel);
  // A drive that holds one file, `file`, as FOLDER\NAME (`dos_path`).
  Drive(Memory& memory, HostFile file, std::vector<std::string> dos_path);
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;
  ~Drive();

  // One of the forwarded INT 21h file functions (AH selects it).
  void serve(Regs& regs);

 private:
  struct OpenFile {
    HostFile file;
    off_t position = 0;
    ReadAhead ahead;
  };
  // A file opened for a DOS name, or the DOS error that the open gives.
  struct Found {
    HostFile file;
    uint16_t error = 0;
  };

  Found find(std::string_view dos_name) const;
  Found find_in_folder(const std::vector<std::string_view>& parts) const;
  Found find_the_one_file(const std::vector<std::string_view>& parts) const;
  void open(Regs& regs);
  void close(Regs& regs);
  void read(Regs& regs);
  void seek(Regs& regs);
  OpenFile* file(uint16_t handle);

  Memory& memory_;
  HostFile root_;                      // the folder, or
  HostFile one_file_;                  // the one file
  std::vector<std::string> one_path_;  // and its DOS path
  Walk walk_ = Walk::kKernel;
  std::array<OpenFile, kHandleCount> files_;
};

}  // namespace pc
