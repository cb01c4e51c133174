#pragma once
// Drive A: as DOS shows it: a host folder, read through the handle functions
// of INT 21h (3Dh open, 3Eh close, 3Fh read, 42h seek).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "pc/regs.h"

namespace pc {

class Memory;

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

  Drive(Memory& memory, std::filesystem::path root);
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;
  ~Drive();

  // One of the forwarded INT 21h file functions (AH selects it).
  void serve(Regs& regs);

  // The host file a DOS name stands for, or the DOS error that opening it
  // would give. Never resolves outside the folder.
  struct Lookup {
    std::filesystem::path host_path;
    uint16_t error = 0;
  };
  Lookup resolve(std::string_view dos_name) const;

 private:
  void open(Regs& regs);
  void close(Regs& regs);
  void read(Regs& regs);
  void seek(Regs& regs);
  int* file(uint16_t handle);

  Memory& memory_;
  std::filesystem::path root_;
  std::array<int, kHandleCount> fds_;  // -1: free
};

}  // namespace pc
