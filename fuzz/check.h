#pragma once
// What a harness does when an input breaks a promise of the code under test:
// it says which one and aborts, so that libFuzzer (or the replay test) keeps
// the input as a finding.
#include <string>

namespace fuzz {

[[noreturn]] void fail(const std::string& what);

inline void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

}  // namespace fuzz
