#pragma once
// What a harness does when an input breaks a promise of the code under test:
// it says which one and aborts, so that libFuzzer (or the replay test) keeps
// the input as a finding.
#include <functional>
#include <string>

namespace fuzz {

[[noreturn]] void fail(const std::string& what);

inline void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

// Work that `fail` does before it aborts, latest first: what the harness
// must undo however the process ends (its temporary folders).
void before_failing(std::function<void()> undo);

}  // namespace fuzz
