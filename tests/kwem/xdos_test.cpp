/*
 * Runs the xdos file calls inside an emulated PC whose drive A is a temporary folder holding one
 * ten-byte file. Each test hands its checks to the fixture's run(), which boots a fresh PC, calls
 * xdos::init() and then the checks. Failures show up as a zero result plus a code in DosError, so
 * the tests look at both.
 */
#include "kwem/xdos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pc/pc.h"
#include "support/temp_folder.h"

namespace {

namespace xdos = kwem::xdos;
using kwem::xtypes::String;

// The length is given so that the closing zero counts: 20 characters plus the zero make 21.
constexpr std::string_view kName{"a:\\kwem\\flag_M7c.png\0", 21};

struct XdosTest : ::testing::Test {
  test_support::TempFolder folder{"xdos_test"};
  const std::filesystem::path& drive = folder.path();
  std::filesystem::path file = drive / "KWEM" / "FLAG_M7C.PNG";
  void SetUp() override {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "abcdefghij";
  }
  void run(const std::function<void()>& program) {
    pc::PcConfig config;
    config.drive_a = drive;
    pc::Pc pc(config);
    auto result = pc.run([&] {
      xdos::init();
      program();
    });
    EXPECT_EQ(result.exit_code, 0) << result.message;
  }
};

TEST_F(XdosTest, OpenReadSeekClose) {
  run([] {
    uint16_t h = xdos::FileOpen(String(kName), 2);
    ASSERT_NE(h, 0);
    EXPECT_EQ(xdos::DosError, 0);
    pc::FarPtr buf = pc::rt::data(16);
    EXPECT_EQ(xdos::FileRead(h, buf, 2), 2);
    // Two bytes are read, so three more lead to offset 5, where "fghij" is left: 16 asked, 5
    // given.
    EXPECT_TRUE(xdos::FileSeek(h, 3, xdos::Seek_Cur));
    EXPECT_EQ(xdos::FileRead(h, buf, 16), 5);
    EXPECT_EQ(pc::mem().read8(buf), 'f');
    EXPECT_EQ(xdos::FileRead(h, buf, 16), 0);  // the end of the file
    EXPECT_EQ(xdos::DosError, 0);
    EXPECT_TRUE(xdos::FileClose(h));
    // A closed handle also reads 0 bytes, so only DosError tells this from the end of the file.
    EXPECT_EQ(xdos::FileRead(h, buf, 1), 0);
    EXPECT_EQ(xdos::DosError, 6);
  });
}

TEST_F(XdosTest, AReadOnlyFileGivesDosError5) {
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  run([] {
    EXPECT_EQ(xdos::FileOpen(String(kName), xdos::Access_ReadWrite), 0);
    EXPECT_EQ(xdos::DosError, 5);
    EXPECT_EQ(xdos::FileOpen(String(kName), xdos::Access_Write), 0);
    EXPECT_EQ(xdos::DosError, 5);
    EXPECT_NE(xdos::FileOpen(String(kName), xdos::Access_Read), 0);
    EXPECT_EQ(xdos::DosError, 0);
  });
}

TEST_F(XdosTest, MissingNamesGiveDosErrors2And3) {
  run([] {
    EXPECT_EQ(xdos::FileOpen(String(std::string_view("a:\\kwem\\none.png\0", 17)), 2), 0);
    EXPECT_EQ(xdos::DosError, 2);
    EXPECT_EQ(xdos::FileOpen(String(std::string_view("a:\\none\\x.png\0", 14)), 2), 0);
    EXPECT_EQ(xdos::DosError, 3);
  });
}

}  // namespace
