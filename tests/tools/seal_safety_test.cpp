// tovrek-seal never loses a file: not its input, not an existing file, not
// a half-written output, and a crafted header cannot make it take memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <random>

#include "support/png_chunks.h"
#include "tool_run.h"

namespace {

using namespace tool_test;

// Noise does not compress, so the sealed file is large and takes a while to
// write.
Bytes noise_rgba(uint32_t width, uint32_t height) {
  // The seed comes from the size alone, so equal sizes give equal bytes: 40x30 is seeded with 40 *
  // 31 + 30 = 1270.
  std::mt19937 random(width * 31 + height);
  Bytes rgba(size_t{4} * width * height);
  // Every fourth byte is the alpha sample and stays 255, which keeps the noise opaque.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = (i % 4 == 3) ? 255 : uint8_t(random());
  return rgba;
}

// Gives each test a fresh folder with a small picture and a password file. seal() puts the
// password option before the test's own arguments, so a test lists only what it is about; in()
// builds the path of any name in the folder, outputs included.
class SealSafety : public ::testing::Test {
 protected:
  SealSafety() {
    write_rgba_png(dir_ / "in.png", 40, 30, noise_rgba(40, 30));
    write_bytes(dir_ / "pw", "a long passphrase\n");
  }
  ToolRun seal(std::vector<std::string> args) {
    args.insert(args.begin(), {"--password-file", (dir_ / "pw").string()});
    return run_program(kSealTool, args);
  }
  std::string in(const std::string& name) const { return (dir_ / name).string(); }

  TempDir dir_;
};

TEST_F(SealSafety, NeverWritesOverItsInputOrAnExistingFileOrANonRegularFile) {
  // A hard link is the same file under another path, so comparing paths, even resolved ones,
  // cannot detect it.
  ASSERT_EQ(link((dir_ / "in.png").c_str(), (dir_ / "hard.png").c_str()), 0);
  fs::create_symlink(dir_ / "in.png", dir_ / "soft.png");
  // Opening a pipe for writing blocks until a reader comes, so the tool has to refuse it before a
  // plain open.
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  write_bytes(dir_ / "old.png", "old file");
  const Bytes input = read_bytes(dir_ / "in.png");
  // Taken after all the entries above exist; a leftover temporary file would make the list differ.
  const std::vector<std::string> before = dir_.names();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // --force lifts only the "exists" refusal, not the ones for inputs and special files. In the
  // decoy case the output is the decoy under its other name, and old.png holds no picture, yet the
  // message must be about the output.
  const Case cases[] = {
      {{in("in.png"), in("in.png")}, "it is the input"},
      {{in("in.png"), (dir_ / "folder/../in.png").string()}, "it is the input"},
      {{in("in.png"), in("hard.png")}, "it is the input"},
      {{in("in.png"), in("soft.png")}, "it is the input"},
      {{"--decoy", in("hard.png"), in("old.png"), in("in.png")}, "it is the input"},
      {{in("in.png"), in("old.png")}, "exists; give --force"},
      {{"--force", in("in.png"), in("in.png")}, "it is the input"},
      {{"--force", in("in.png"), in("hard.png")}, "it is the input"},
      {{"--force", in("in.png"), in("pipe")}, "not a regular file"},
      {{"--force", in("in.png"), in("folder")}, "not a regular file"},
      {{"--force", in("in.png"), "/dev/null"}, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ToolRun run = seal(c.args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(dir_.names(), before);
    EXPECT_EQ(read_bytes(dir_ / "in.png"), input);
    EXPECT_EQ(read_text(dir_ / "old.png"), "old file");
  }
  // Comes last because it really replaces old.png, which the loop compares each time.
  const ToolRun forced = seal({"--force", in("in.png"), in("old.png")});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(dir_.names(), before);
  EXPECT_NE(read_text(dir_ / "old.png"), "old file");
}

TEST_F(SealSafety, SealedFileAsInputIsNamedAlreadySealed) {
  ASSERT_EQ(seal({in("in.png"), in("sealed.png")}).exit_code, 0);
  const ToolRun again = seal({in("sealed.png"), in("twice.png")});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("already sealed"), std::string::npos) << again.err;
  EXPECT_FALSE(fs::exists(dir_ / "twice.png"));
}

// A signal that comes while the output is being written leaves nothing: not
// the temporary file, not a part of the output.
TEST_F(SealSafety, SignalWhileWritingLeavesNothingBehind) {
  write_rgba_png(dir_ / "big.png", 4000, 1000, noise_rgba(4000, 1000));
  fs::create_directory(dir_ / "out");
  // Seals, signalled at its first write into the folder; the exit status.
  auto seal_signalled = [&](int signal_number) {
    const int watch = inotify_init1(IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(inotify_add_watch(watch, (dir_ / "out").c_str(), IN_MODIFY), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      // Kept whole, so that writing it takes a while.
      execl(kSealTool.c_str(), kSealTool.c_str(), "--no-fit", "--password-file", in("pw").c_str(),
            in("big.png").c_str(), (dir_ / "out/sealed.png").c_str(), nullptr);
      _exit(127);
    }
    alignas(inotify_event) char event[sizeof(inotify_event) + 256];
    EXPECT_GT(read(watch, event, sizeof event), 0);
    kill(pid, signal_number);
    int status = 0;
    waitpid(pid, &status, 0);
    close(watch);
    return status;
  };
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    // On a loaded machine the tool may finish before the signal arrives;
    // such a try says nothing, and its whole output is removed for the next.
    constexpr int kTries = 5;
    int status = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      status = seal_signalled(signal_number);
      if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) break;
      fs::remove(dir_ / "out/sealed.png");
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << "the tool was not ended by the signal (status " << status << ")";
    EXPECT_TRUE(fs::is_empty(dir_ / "out")) << "something was left in the output's folder";
  }
}

// A named pipe or a device as the picture or the decoy is refused at once,
// not waited on (`timeout` ends a tool that blocks, with status 124).
TEST_F(SealSafety, PipeOrDeviceAsPictureOrDecoyIsRefusedWithoutWaiting) {
  const fs::path timeout = "/usr/bin/timeout";
  if (!fs::exists(timeout)) GTEST_SKIP() << "no " << timeout;
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  for (const std::vector<std::string>& pictures : {std::vector<std::string>{in("pipe")},
                                                   {"--decoy", in("pipe"), in("in.png")},
                                                   {"/dev/zero"},
                                                   {"--decoy", "/dev/zero", in("in.png")}}) {
    SCOPED_TRACE(::testing::PrintToString(pictures));
    std::vector<std::string> args = {"10", kSealTool.string(), "--password-file", in("pw")};
    args.insert(args.end(), pictures.begin(), pictures.end());
    args.push_back(in("out.png"));
    const ToolRun run = run_program(timeout, args);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.png"));
  }
}

// Names in messages reach the terminal quoted: a file named with an escape
// sequence that would set the terminal's title shows it as \xHH.
TEST_F(SealSafety, FileNamesInMessagesAreQuoted) {
  const std::string evil = "title\x1b]0;owned\x07.png";
  write_bytes(dir_ / evil, "not a picture\n");
  write_rgba_png(dir_ / "other.png", 40, 31, noise_rgba(40, 31));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{in(evil), in("out.png")},
        {"--decoy", in(evil), in("in.png"), in("out.png")},
        {in("in.png"), in(evil)},
        {"--login", in(evil), in("in.png"), in("out.png")},
        {"--background", "\x1b[2J", in("in.png"), in("out.png")}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ToolRun run = seal(args);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a raw escape reached stderr";
    EXPECT_NE(run.err.find("\\x1b"), std::string::npos) << run.err;
  }
  const ToolRun listing = run_program(kSealTool, {"--inspect", in(evil)});
  EXPECT_EQ(listing.out.find('\x1b'), std::string::npos) << "a raw escape reached stdout";
  EXPECT_NE(listing.out.find("title\\x1b]0;owned\\x07.png"), std::string::npos) << listing.out;
}

// A format this tool does not read is named as such.
TEST_F(SealSafety, FormatsLeftToOtherProgramsAreNamed) {
  // A 1x1 BMP: only ImageMagick's loader reads it, and that one is blocked.
  const Bytes bmp = {'B',  'M',  58, 0, 0, 0, 0, 0,  0, 0, 54, 0, 0, 0, 40,  0, 0, 0,    1,    0, 0,
                     0,    1,    0,  0, 0, 1, 0, 24, 0, 0, 0,  0, 0, 4, 0,   0, 0, 0x13, 0x0B, 0, 0,
                     0x13, 0x0B, 0,  0, 0, 0, 0, 0,  0, 0, 0,  0, 0, 0, 255, 0};
  write_bytes(dir_ / "one.bmp", std::string(bmp.begin(), bmp.end()));
  const ToolRun run = seal({in("one.bmp"), in("out.png")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("is a BMP picture, which tovrek-seal does not read"), std::string::npos)
      << run.err;
}

// A header that claims 4000x134000 pixels (2 GB of RGBA) in a file of 217
// bytes is refused before the picture's memory is taken.
TEST_F(SealSafety, HeaderClaimingMorePixelsThanTheFileHoldsIsRefusedCheaply) {
  const Bytes ihdr = {0, 0, 0x0F, 0xA0, 0, 0x02, 0x0B, 0x70, 8, 6, 0, 0, 0};
  // The first lines of zeros, compressed: a stream that goes on far enough.
  Bytes lines(200000, 0), compressed(compressBound(uLong(lines.size())));
  uLongf length = compressed.size();
  ASSERT_EQ(compress2(compressed.data(), &length, lines.data(), uLong(lines.size()), 9), Z_OK);
  compressed.resize(length);
  const Bytes file = test_support::file_of({{"IHDR", ihdr}, {"IDAT", compressed}, {"IEND", {}}});
  write_bytes(dir_ / "claims.png", std::string(file.begin(), file.end()));
  ASSERT_LT(file.size(), 400u);

  const ToolRun run = seal({in("claims.png"), in("out.png")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("claims 4000x134000 pixels"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.png"));
  std::cout << "peak memory refusing the header: " << run.peak_kib << " KiB\n";
  EXPECT_LT(run.peak_kib, 100 * 1024) << "the header made the tool take memory";
}

}  // namespace
