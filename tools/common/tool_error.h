#pragma once
#include <stdexcept>

namespace tool {

// A failure the user can act on; its message is shown as it stands.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line that cannot run (exit status 2, with the usage).
class UsageError : public ToolError {
 public:
  using ToolError::ToolError;
};

inline constexpr int kFailureExitCode = 1;
inline constexpr int kUsageExitCode = 2;

}  // namespace tool
