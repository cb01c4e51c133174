#pragma once
// A private folder under the system's temporary directory, removed with all
// it holds when the object goes away.
#include <filesystem>
#include <string>

namespace test_support {

class TempFolder {
 public:
  // Named `prefix` and a random tail; throws std::runtime_error when the
  // folder cannot be made.
  explicit TempFolder(const std::string& prefix = "tovrek-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
