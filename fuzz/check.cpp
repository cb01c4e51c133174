/*
 * Reports a finding, runs the registered undo work newest first, then aborts.
 */
#include "check.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzz {

namespace {

// Built on first use, so work can be registered even while other statics are still being
// constructed.
std::vector<std::function<void()>>& undo_list() {
  static std::vector<std::function<void()>> list;
  return list;
}

}  // namespace

void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::fflush(stderr);
  for (auto undo = undo_list().rbegin(); undo != undo_list().rend(); ++undo) (*undo)();
  std::abort();
}

void before_failing(std::function<void()> undo) { undo_list().push_back(std::move(undo)); }

}  // namespace fuzz
