/*
 * Turns a failure to create the folder into a finding, and gives the removal before an abort its
 * own copy of the path.
 */
#include "scratch_folder.h"

#include <stdexcept>
#include <system_error>

#include "check.h"

namespace fuzz {

ScratchFolder::ScratchFolder(const std::string& prefix) {
  try {
    folder_.emplace(prefix);
  } catch (const std::runtime_error& error) {
    fail(error.what());
  }
  before_failing([path = folder_->path()] {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  });
}

}  // namespace fuzz
