// Runs a harness without libFuzzer: each file named, or each file in each
// folder named, goes through the harness once, as libFuzzer would run it.
// A finding aborts with the harness's message. A folder that is absent (the
// shared test data of another machine) is skipped, saying so, and the run
// then ends with 77, the tests' "skipped".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#if defined(__SANITIZE_ADDRESS__)
#define TOVREK_STRINGIFY(x) #x
#define TOVREK_MEMORY_OPTION(mb) "max_allocation_size_mb=" TOVREK_STRINGIFY(mb)
// An allocation above the fuzzing runs' limit is a finding here too.
extern "C" const char* __asan_default_options() {
  return TOVREK_MEMORY_OPTION(TOVREK_FUZZ_MEMORY_MB);
}
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kSkipped = 77;

void replay(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
  std::fflush(stdout);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...\n", argv[0]);
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const fs::path path = argv[i];
    if (!fs::exists(path)) {
      std::printf("%s is absent: skipped\n", path.c_str());
      status = kSkipped;
      continue;
    }
    if (!fs::is_directory(path)) {
      replay(path);
      continue;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(path)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) replay(file);
  }
  return status;
}
