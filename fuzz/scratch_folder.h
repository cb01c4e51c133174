#pragma once
// A temporary folder of this process for what a harness writes: removed
// with all it holds when it goes, and before a finding aborts the process.
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace fuzz {

class ScratchFolder {
 public:
  // In the system's temporary folder, named `prefix` and a random tail.
  explicit ScratchFolder(const std::string& prefix);
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return folder_->path(); }

 private:
  std::optional<test_support::TempFolder> folder_;
};

}  // namespace fuzz
