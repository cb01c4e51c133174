#pragma once
#include <stdexcept>

namespace seal {

// A failure the user can act on; its message is shown as it stands.
class SealError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace seal
