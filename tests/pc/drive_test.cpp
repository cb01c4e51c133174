/*
 * Drives pc::Drive through DOS register calls against a real temporary folder. The fixture's
 * helpers put a name in guest memory, fill in the registers, let serve() handle them and return
 * the changed copy, where carry marks an error and ax holds the code or result. The tests cover
 * name lookup, reading and seeking, links and pipes that must not lead outside or block, a drive
 * made of a single file, and running out of handles. Those on links and pipes run under both ways
 * of walking a path.
 */
#include "pc/drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "pc/errors.h"
#include "pc/memory.h"
#include "pc/read_ahead.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr pc::FarPtr kName{0x0000, 0x1000};
constexpr pc::FarPtr kBuffer{0x0000, 0x2000};

struct DriveTest : ::testing::Test {
  test_support::TempFolder folder{"drive_test"};
  // Refers into folder, which therefore has to be declared first. In the same way drive comes
  // after memory, which it is built on.
  const fs::path& root = folder.path();
  pc::Memory memory;
  std::unique_ptr<pc::Drive> drive;

  void SetUp() override {
    fs::create_directories(root / "kwem");
    write(root / "kwem" / "flag_M7c.png", "0123456789");
    drive = std::make_unique<pc::Drive>(memory, root);
  }
  // Replaces the drive, so handles opened before belong to an object that is gone.
  void walk(pc::Drive::Walk how) { drive = std::make_unique<pc::Drive>(memory, root, how); }
  void TearDown() override {
    drive.reset();
    fs::permissions(root, fs::perms::owner_all);
  }
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

  // Works on a copy: the caller's registers keep their values unless the result is assigned back.
  pc::Regs call(pc::Regs r) {
    drive->serve(r);
    return r;
  }
  pc::Regs open(const std::string& name, uint8_t access = 2) {
    // The extra byte is for the closing zero that DOS names need, so an empty name still writes
    // one byte.
    auto bytes = memory.span(kName, uint32_t(name.size() + 1));
    std::copy(name.begin(), name.end(), bytes.begin());
    bytes[name.size()] = 0;
    pc::Regs r;
    r.ax = uint16_t(0x3D00 | access);
    r.ds = kName.seg;
    r.dx = kName.ofs;
    return call(r);
  }
  pc::Regs read(uint16_t handle, uint16_t n) {
    pc::Regs r;
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = n;
    r.ds = kBuffer.seg;
    r.dx = kBuffer.ofs;
    return call(r);
  }
  // In a process that may open no more descriptors: whether an open fails
  // with "no handle left".
  bool opens_with_no_descriptor_left() {
    // dup() returns the lowest free descriptor. With that number as the limit, all lower ones are
    // in use and higher ones are forbidden, so the next open must fail. The hard limit is lowered
    // too and an ordinary process cannot raise it again, so call this only in a child process.
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    const rlimit limit{rlim_t(lowest_free), rlim_t(lowest_free)};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const pc::Regs r = open("a:\\kwem\\flag_M7c.png", 0);
    return r.carry && r.ax == pc::Drive::kNoHandleLeft;
  }
  // Gives what lies in guest memory, whatever the last read returned. After a short read, bytes
  // past its count are left from earlier, so compare no more than ax bytes.
  std::string buffer(size_t n) {
    auto bytes = memory.span(kBuffer, uint32_t(n));
    return {bytes.begin(), bytes.end()};
  }
};

TEST_F(DriveTest, NamesMatchIgnoringCaseAndFilesReadAndSeek) {
  pc::Regs o = open("A:\\KWEM\\FLAG_m7C.PNG");
  ASSERT_FALSE(o.carry) << o.ax;
  EXPECT_GE(o.ax, pc::Drive::kFirstFileHandle);
  uint16_t h = o.ax;

  pc::Regs r = read(h, 4);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 4);
  EXPECT_EQ(buffer(4), "0123");

  pc::Regs s;
  s.ax = 0x4201;  // from the current position
  s.bx = h;
  s.cx = 0;
  s.dx = 3;
  // The offset goes in as cx:dx and the new position comes back in dx:ax: 4 bytes read plus 3
  // skipped make 7.
  s = call(s);
  EXPECT_FALSE(s.carry);
  EXPECT_EQ(s.ax, 7);
  EXPECT_EQ(s.dx, 0);

  r = read(h, 100);  // short read near the end
  EXPECT_EQ(r.ax, 3);
  EXPECT_EQ(buffer(3), "789");
  r = read(h, 100);  // at the end: 0 bytes, no error
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 0);

  pc::Regs c;
  c.ax = 0x3E00;
  c.bx = h;
  EXPECT_FALSE(call(c).carry);
  // The first close changed only a copy, so c still holds the same request and closes the handle a
  // second time.
  c = call(c);
  EXPECT_TRUE(c.carry);
  EXPECT_EQ(c.ax, pc::Drive::kInvalidHandle);
}

// Reads of every size from anywhere, in and out of the windows of the file
// that the drive maps, give the file's bytes, short only at its end.
TEST_F(DriveTest, ReadsAndSeeksAnywhereGiveTheFileBytes) {
  // The fixed seed gives the same content and the same steps on each run, so a failure can be
  // repeated.
  std::mt19937 random(13);
  // Two full windows and a part of a third, so reads can cross a window's edge and also end inside
  // an incomplete one.
  std::string content(2 * pc::ReadAhead::kWindowBytes + 4321, '\0');
  for (char& c : content) c = char(random());
  write(root / "kwem" / "big.bin", content);
  const uint16_t h = open("a:\\kwem\\big.bin", 0).ax;
  const auto seek_to = [&](uint32_t at) {
    pc::Regs s;
    s.ax = 0x4200;
    s.bx = h;
    s.cx = uint16_t(at >> 16);
    s.dx = uint16_t(at);
    ASSERT_FALSE(call(s).carry);
  };
  size_t position = 0;
  for (int step = 0; step < 400; ++step) {
    if (step % 3 == 0) {
      // May land up to 99 bytes past the end, where the seek must still succeed and the next read
      // give 0 bytes. Steps without a seek carry on from where the last read stopped.
      position = random() % (content.size() + 100);
      seek_to(uint32_t(position));
    }
    const uint16_t n = uint16_t(step % 5 == 0 ? random() % 0x10000 : random() % 9000);
    pc::Regs r = read(h, n);
    ASSERT_FALSE(r.carry);
    // The inner min keeps the unsigned subtraction from wrapping when the position is past the
    // end: 50 bytes beyond it, the expected count is 0. The same bound below keeps substr() from
    // throwing.
    const size_t expected =
        std::min<size_t>(n, content.size() - std::min(position, content.size()));
    ASSERT_EQ(r.ax, expected) << "read of " << n << " at " << position;
    ASSERT_EQ(buffer(expected), content.substr(std::min(position, content.size()), expected));
    position += expected;
  }
}

TEST_F(DriveTest, RelativeNamesAndForwardSlashesStartAtTheRoot) {
  EXPECT_FALSE(open("kwem/flag_m7c.png").carry);
  EXPECT_FALSE(open("\\kwem\\.\\flag_m7c.png").carry);
}

TEST_F(DriveTest, NamesThatCannotBeOpenedGiveDosErrorCodes) {
  fs::create_directories(root / "sub");
  // Lies beside the drive's folder, not in it, so the test has to remove it itself at the end.
  // Building on the folder's own name ties it to this test's folder.
  fs::path outside = root.parent_path() / (root.filename().string() + "_outside");
  write(outside, "secret");
  fs::create_symlink(outside, root / "escape.png");
  fs::create_symlink(root.parent_path(), root / "up");
  // A missing last part is "file not found", while a missing folder, or a file used as a folder,
  // is "path not found". A ".." is refused even where it would lead back inside. Links that leave
  // the drive, and a folder opened as a file, are "access denied".
  struct Case {
    const char* name;
    uint16_t error;
  } cases[] = {
      {"a:\\kwem\\missing.png", pc::Drive::kFileNotFound},
      {"a:\\nodir\\flag_m7c.png", pc::Drive::kPathNotFound},
      {"a:\\kwem\\flag_m7c.png\\x", pc::Drive::kPathNotFound},
      {"a:\\..\\etc\\passwd", pc::Drive::kPathNotFound},
      {"a:\\kwem\\..\\kwem\\flag_m7c.png", pc::Drive::kPathNotFound},
      {"c:\\kwem\\flag_m7c.png", pc::Drive::kPathNotFound},
      {"a:\\kwem\\\\flag_m7c.png", pc::Drive::kPathNotFound},
      {"", pc::Drive::kPathNotFound},
      {"a:\\escape.png", pc::Drive::kAccessDenied},
      {"a:\\up\\whatever", pc::Drive::kAccessDenied},
      {"a:\\sub", pc::Drive::kAccessDenied},
  };
  for (auto how : {pc::Drive::Walk::kKernel, pc::Drive::Walk::kPerComponent}) {
    walk(how);
    for (const Case& c : cases) {
      pc::Regs r = open(c.name);
      EXPECT_TRUE(r.carry) << c.name;
      EXPECT_EQ(r.ax, c.error) << c.name;
    }
  }
  fs::remove(outside);
}

// A named pipe is refused, not waited on; a link that stays inside the drive
// works where the kernel walks the path, and is refused where it cannot.
TEST_F(DriveTest, PipesAreRefusedAndInnerLinksFollowedWhereSafe) {
  ASSERT_EQ(::mkfifo((root / "kwem" / "pipe.png").c_str(), 0600), 0);
  // Both links have relative targets, so they resolve inside the drive: one stands for a folder on
  // the way, the other for the file itself.
  fs::create_symlink("kwem", root / "inner");
  fs::create_symlink("flag_M7c.png", root / "kwem" / "same.png");
  for (auto how : {pc::Drive::Walk::kKernel, pc::Drive::Walk::kPerComponent}) {
    walk(how);
    EXPECT_EQ(open("a:\\kwem\\pipe.png").ax, pc::Drive::kAccessDenied);
    bool follows = how == pc::Drive::Walk::kKernel;
    for (const char* name : {"a:\\inner\\flag_M7c.png", "a:\\kwem\\same.png"}) {
      pc::Regs r = open(name);
      ASSERT_EQ(r.carry, !follows) << name;
      if (follows) {
        read(r.ax, 10);
        EXPECT_EQ(buffer(10), "0123456789") << name;
      } else {
        EXPECT_EQ(r.ax, pc::Drive::kAccessDenied) << name;
      }
    }
  }
}

// A swapper exchanges the folder on the way with a link to a folder outside
// while the picture is opened again and again: never is the outside read.
TEST_F(DriveTest, AFolderSwappedForALinkOutsideIsNeverFollowed) {
  fs::path outside = root.parent_path() / (root.filename().string() + "_outside");
  fs::create_directories(outside);
  write(outside / "flag_M7c.png", "OUTSIDE!!!");
  fs::create_symlink(outside, root / "swap");
  for (auto how : {pc::Drive::Walk::kKernel, pc::Drive::Walk::kPerComponent}) {
    walk(how);
    std::atomic<bool> done = false;
    std::atomic<int> swaps = 0;
    std::thread swapper([&] {
      while (!done) {
        // The exchange is atomic, so both names exist at every moment. After an odd number of
        // swaps "kwem" is the link to the outside and "swap" is the real folder.
        if (::renameat2(AT_FDCWD, (root / "kwem").c_str(), AT_FDCWD, (root / "swap").c_str(),
                        RENAME_EXCHANGE) == 0) {
          ++swaps;
        }
      }
    });
    while (swaps == 0) std::this_thread::yield();  // the swapper is at work
    int inside = 0;
    // A few hundred runs, and more while the swapper has left the link in place.
    for (int run = 0; run < 400 || (inside == 0 && run < 100000); ++run) {
      pc::Regs o = open("a:\\kwem\\flag_M7c.png", 0);
      // A refusal is a correct answer while the link is in place; only an open that succeeds has
      // bytes to check.
      if (o.carry) continue;
      read(o.ax, 10);
      EXPECT_NE(buffer(10), "OUTSIDE!!!") << run;
      inside += buffer(10) == "0123456789";
      // Each handle is given back, or the table would fill up and the remaining runs would all be
      // refused without testing anything.
      pc::Regs c;
      c.ax = 0x3E00;
      c.bx = o.ax;
      call(c);
    }
    done = true;
    swapper.join();
    // Without at least one good read, the loop could pass by refusing everything.
    EXPECT_GT(inside, 0);
  }
  fs::remove_all(outside);
}

TEST_F(DriveTest, AnAbsoluteHostPathStaysInsideTheFolder) {
  // The leading slash means the drive's root, so the host path's first folder is looked for inside
  // the drive and not found.
  pc::Regs r = open(root.string() + "/kwem/flag_M7c.png");
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, pc::Drive::kPathNotFound);
}

TEST_F(DriveTest, AReadOnlyFileOpensOnlyForReading) {
  fs::path file = root / "kwem" / "flag_M7c.png";
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (uint8_t access : {1, 2}) {
    pc::Regs r = open("a:\\kwem\\flag_M7c.png", access);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, pc::Drive::kAccessDenied);
  }
  EXPECT_FALSE(open("a:\\kwem\\flag_M7c.png", 0).carry);
  // Codes 0, 1 and 2 are read, write and both; 3 is rejected as a code, whatever the file's
  // permissions.
  EXPECT_EQ(open("a:\\kwem\\flag_M7c.png", 3).ax, pc::Drive::kInvalidAccessCode);
}

// A drive of one file: only its DOS name opens it, each open with a file
// position of its own; a read-only file opens for reading.
TEST_F(DriveTest, ADriveOfOneFileHoldsOnlyThatFile) {
  fs::path file = root / "elsewhere.png";
  write(file, "abcdefghij");
  fs::permissions(file, fs::perms::owner_read);
  // The second argument is an open host file, and the list is the DOS path it appears under. The
  // host name "elsewhere.png" is therefore not found on this drive.
  drive = std::make_unique<pc::Drive>(memory, pc::open_regular_file(file),
                                      std::vector<std::string>{"kwem", "flag_M7c.png"});
  struct Case {
    const char* name;
    uint16_t error;
  } cases[] = {
      {"a:\\kwem", pc::Drive::kAccessDenied},
      {"a:\\kwem\\other.png", pc::Drive::kFileNotFound},
      {"a:\\other\\flag_M7c.png", pc::Drive::kPathNotFound},
      {"a:\\elsewhere.png", pc::Drive::kFileNotFound},
      {"a:\\kwem\\flag_M7c.png\\x", pc::Drive::kPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(open(c.name, 0).ax, c.error) << c.name;
  EXPECT_EQ(open("a:\\kwem\\flag_M7c.png", 2).ax, pc::Drive::kAccessDenied);
  pc::Regs first = open("A:\\KWEM\\.\\FLAG_m7c.PNG", 0);
  pc::Regs second = open("a:\\kwem\\flag_M7c.png", 0);
  ASSERT_FALSE(first.carry || second.carry);
  read(first.ax, 4);
  EXPECT_EQ(buffer(4), "abcd");
  read(second.ax, 2);
  EXPECT_EQ(buffer(2), "ab");
  // The second handle's read in between has not moved the first, which goes on at offset 4 and
  // gets the 6 bytes left.
  read(first.ax, 100);
  EXPECT_EQ(buffer(6), "efghij");
}

// Opening a named pipe or a device may block or act on it: such a file is
// only looked up, never opened (the kernel reports every real open).
TEST_F(DriveTest, APipeIsLookedUpButNeverOpened) {
  const fs::path pipe = root / "kwem" / "pipe.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Non-blocking, so that the read at the end returns at once when no event is queued.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, pipe.c_str(), IN_OPEN), 0);
  for (auto how : {pc::Drive::Walk::kKernel, pc::Drive::Walk::kPerComponent}) {
    walk(how);
    EXPECT_EQ(open("a:\\kwem\\pipe.png", 0).ax, pc::Drive::kAccessDenied);
  }
  EXPECT_THROW(pc::open_regular_file(pipe), std::runtime_error);
  char events[256];
  // A negative result means that no open was recorded; an event would give a positive byte count.
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the pipe was opened";
  ::close(watch);
}

TEST_F(DriveTest, OnlyARegularFileCanBeTheOneFile) {
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  for (const char* name : {"pipe", "kwem", "missing"}) {
    try {
      pc::open_regular_file(root / name);
      ADD_FAILURE() << name;
    } catch (const std::runtime_error& error) {
      // The message has to name the full path, also for a missing file; only the existing pipe and
      // folder must be called "not a regular file".
      EXPECT_NE(std::string(error.what()).find((root / name).string()), std::string::npos);
      if (name != std::string("missing")) {
        EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos);
      }
    }
  }
}

TEST_F(DriveTest, HandlesRunOut) {
  // None of these handles is closed, so the loop takes every one from kFirstFileHandle up to
  // kHandleCount - 1 and the next open finds none.
  for (uint16_t i = pc::Drive::kFirstFileHandle; i < pc::Drive::kHandleCount; ++i) {
    ASSERT_FALSE(open("a:\\kwem\\flag_M7c.png").carry);
  }
  pc::Regs r = open("a:\\kwem\\flag_M7c.png");
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, pc::Drive::kNoHandleLeft);
}

// When the host process has no descriptor left, an open fails as DOS says
// it has no handle left, for a drive of a folder and of one file alike.
TEST_F(DriveTest, HostDescriptorsRunningOutAreNoHandleLeft) {
  fs::path file = root / "elsewhere.png";
  write(file, "abcdefghij");
  for (bool one_file : {false, true}) {
    if (one_file) {
      // The drive is built here, before the child process lowers its descriptor limit, because
      // opening the host file needs a descriptor itself.
      drive = std::make_unique<pc::Drive>(memory, pc::open_regular_file(file),
                                          std::vector<std::string>{"kwem", "flag_M7c.png"});
    }
    // The check runs in a child process, so the lowered limit ends with it. _Exit skips
    // destructors, which keeps the child from cleaning up the folder the parent still uses.
    EXPECT_EXIT(std::_Exit(opens_with_no_descriptor_left() ? 0 : 1), ::testing::ExitedWithCode(0),
                "")
        << (one_file ? "one file" : "a folder");
  }
}

TEST_F(DriveTest, AReadThatWouldLeaveTheAddressSpaceIsRefused) {
  uint16_t h = open("a:\\kwem\\flag_M7c.png").ax;
  pc::Regs r;
  r.ax = 0x3F00;
  r.bx = h;
  r.cx = 0x100;
  // FFFF:FFF0 is linear address 0x10FFE0, and the highest a segment and offset can form is
  // 0x10FFEF. The 0x100 bytes asked for run past that, though the file's ten would not. The result
  // is a thrown GuestFault, not a DOS error in ax.
  r.ds = 0xFFFF;
  r.dx = 0xFFF0;
  EXPECT_THROW(drive->serve(r), pc::GuestFault);
}

}  // namespace
