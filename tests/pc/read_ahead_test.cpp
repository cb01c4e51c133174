/*
 * Checks that pc::ReadAhead::read gives the bytes a file holds at an offset, across window
 * borders, past the end, after the file changes size and when it cannot be mapped. The fixture
 * writes a random file and keeps a copy in content; read() fetches through the reader and
 * expected() cuts the same range from the copy. A test that changes the file must change content
 * alike.
 */
#include "pc/read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct ReadAheadTest : ::testing::Test {
  test_support::TempFolder folder{"read_ahead_test"};
  fs::path file = folder / "file";
  Bytes content;
  int fd = -1;

  void SetUp() override {
    // The fixed seed gives the same bytes in each run; random bytes make a read from a wrong
    // offset show up.
    std::mt19937 random(3);
    // The odd 777 bytes leave the last window only partly filled.
    content.resize(3 * pc::ReadAhead::kWindowBytes + 777);
    for (uint8_t& byte : content) byte = uint8_t(random());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the file is opened for reading.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override { ::close(fd); }
  Bytes read(pc::ReadAhead& ahead, size_t at, size_t n) {
    Bytes into(n);
    const ssize_t got = ahead.read(fd, off_t(at), into);
    // A failed read turns into an empty result, which compares equal to a read past the end.
    into.resize(got < 0 ? 0 : size_t(got));
    return into;
  }
  Bytes expected(size_t at, size_t n) const {
    // A start past the end is pulled back to it and gives an empty range, not an invalid iterator.
    at = std::min(at, content.size());
    return {content.begin() + std::ptrdiff_t(at),
            content.begin() + std::ptrdiff_t(std::min(content.size(), at + n))};
  }
};

// Cut short under the mapping: no bus error, and reads then give what the
// file holds, short at its new end; grown again, the new bytes come.
TEST_F(ReadAheadTest, AFileCutShortWhileMappedReadsAsItIsNow) {
  pc::ReadAhead ahead;
  ASSERT_EQ(read(ahead, 100, 8192), expected(100, 8192));  // the first window is mapped
  const size_t cut = pc::ReadAhead::kWindowBytes / 4 + 5;
  ASSERT_EQ(::truncate(file.c_str(), off_t(cut)), 0);
  content.resize(cut);
  // Half a window and cut + 10 lie past the new end and give nothing; cut - 3 gives three bytes.
  for (size_t at : {pc::ReadAhead::kWindowBytes / 2, cut - 3, size_t(0), cut + 10}) {
    EXPECT_EQ(read(ahead, at, 8192), expected(at, 8192)) << "at " << at;
  }
  const Bytes more(5000, 0x5A);
  const int writer = ::open(file.c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(writer, more.data(), more.size(), off_t(cut)), ssize_t(more.size()));
  ::close(writer);
  content.insert(content.end(), more.begin(), more.end());
  // Spans the old end: 100 old bytes and 5000 new ones, so 5100 of the 8192 asked for.
  EXPECT_EQ(read(ahead, cut - 100, 8192), expected(cut - 100, 8192));
}

TEST_F(ReadAheadTest, ReadsAcrossWindowsAndPastTheEnd) {
  pc::ReadAhead ahead;
  for (size_t at : {pc::ReadAhead::kWindowBytes - 3, 2 * pc::ReadAhead::kWindowBytes - 1, size_t(7),
                    content.size() - 10, content.size() + 1}) {
    EXPECT_EQ(read(ahead, at, 70000), expected(at, 70000)) << "at " << at;
  }
}

// A file the kernel cannot map is read through the block.
TEST(ReadAhead, AFileThatCannotBeMappedIsReadByPread) {
  const int fd = ::open("/proc/self/cmdline", O_RDONLY);
  ASSERT_GE(fd, 0);
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string want((std::istreambuf_iterator<char>(in)), {});
  pc::ReadAhead ahead;
  // Ten spare bytes let the reader return too much, which the length check below would then catch.
  std::string got(want.size() + 10, '\0');
  const ssize_t n = ahead.read(fd, 0, {reinterpret_cast<uint8_t*>(got.data()), got.size()});
  ::close(fd);
  ASSERT_EQ(n, ssize_t(want.size()));
  got.resize(size_t(n));
  EXPECT_EQ(got, want);
}

}  // namespace
