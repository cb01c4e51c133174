#include "scratch_folder.h"

#include <stdlib.h>

#include "check.h"

namespace fuzz {

namespace {

void remove_all_of(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) fail("cannot make a temporary folder");
  path_ = pattern;
  before_failing([path = path_] { remove_all_of(path); });
}

ScratchFolder::~ScratchFolder() { remove_all_of(path_); }

}  // namespace fuzz
