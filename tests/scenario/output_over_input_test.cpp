// What tovrek writes (a recording, shots) never replaces what a run reads,
// a recording is written as the run goes, in flat memory, and an
// interrupted run leaves no part of one behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/boot.h"
#include "app_process.h"
#include "login/login_file.h"
#include "pc/exit_status.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using scenario::run_tovrek;

const fs::path kTovrek = TOVREK_BINARY_DIR "/src/app/tovrek";

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The bytes of every file in `folder`, by name.
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) files[entry.path().string()] = read_all(entry.path());
  }
  return files;
}

// A folder with what a run reads: a picture (also as drive A:), its links,
// a login file and a key script file.
struct Inputs {
  Inputs() {
    const fs::path demo = app::demo_drive() / "kwem" / "flag_M7c.png";
    fs::copy_file(demo, folder / "picture.png");
    fs::create_symlink(folder / "picture.png", folder / "linked.png");
    fs::create_hard_link(folder / "picture.png", folder / "hard.png");
    fs::create_directories(folder / "drive" / "kwem");
    fs::copy_file(demo, folder / "drive" / "kwem" / "flag_M7c.png");
    std::ofstream(folder / "anna.login")
        << login::format_login_file({std::string(64, 'a'), std::string(64, 'b')});
    std::ofstream(folder / "keys") << "demo\ntovrek\n{Space}";
    std::ofstream(folder / "other.png") << "a photo of the user's";
  }
  fs::path operator/(const std::string& name) const { return folder / name; }
  test_support::TempFolder folder{"tovrek-inputs"};
};

TEST(OutputOverInput, RecordingNeverReplacesAnInputNorAFileWithoutForce) {
  Inputs in;
  const std::string image = (in / "picture.png").string();
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<std::string> headless = {"--front", "headless", "--keys",
                                             "@" + (in / "keys").string()};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = headless;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const Case cases[] = {
      {with({image, "--record", image}), "an input of this run"},
      {with({image, "--record", image, "--force"}), "an input of this run"},
      {with({image, "--force", "--record", (in / "linked.png").string()}), "an input of this run"},
      {with({image, "--force", "--record", (in / "hard.png").string()}), "an input of this run"},
      {with({"--drive-a", (in / "drive").string(), "--force", "--record",
             (in / "drive" / "kwem" / "flag_M7c.png").string()}),
       "an input of this run"},
      {with({image, "--login", (in / "anna.login").string(), "--force", "--record",
             (in / "anna.login").string()}),
       "an input of this run"},
      {with({image, "--force", "--record", (in / "keys").string()}), "an input of this run"},
      {with({image, "--record", (in / "other.png").string()}), "exists: --force replaces it"},
      {with({image, "--force"}), "--force works only with --record"},
  };
  const auto before = contents(in.folder.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    scenario::ProcessResult result = run_tovrek(c.args);
    EXPECT_EQ(result.exit_code, pc::exit_status::kUsage);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(contents(in.folder.path()), before) << "a file changed or was left";
  }
  // --force replaces a file that is no input.
  scenario::ProcessResult forced =
      run_tovrek(with({image, "--force", "--record", (in / "other.png").string()}));
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(read_all(in / "other.png").substr(1, 3), "PNG");
}

// A shot on the picture, by {shot NAME} or as the final exit.png, is refused
// with a message; the run then ends with 1.
TEST(OutputOverInput, ShotsNeverReplaceThePicture) {
  Inputs in;
  fs::copy_file(in / "picture.png", in / "exit.png");
  const std::string keys = "demo\ntovrek\n{shot picture}{Space}";
  for (const char* picture : {"picture.png", "exit.png"}) {
    SCOPED_TRACE(picture);
    const auto before = contents(in.folder.path());
    scenario::ProcessResult result =
        run_tovrek({"--front", "headless", "--keys", keys, "--shots", in.folder.path().string(),
                    (in / picture).string()});
    EXPECT_EQ(result.exit_code, pc::exit_status::kStopped);
    EXPECT_NE(result.err.find("an input of this run"), std::string::npos) << result.err;
    EXPECT_EQ(read_all(in / picture), before.at((in / picture).string()));
  }
}

// tovrek started with `args`, its standard streams on /dev/null, and the
// ASan build's quarantine of freed memory off, so that what it keeps shows.
pid_t start_tovrek(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null = open("/dev/null", O_RDWR);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, fd);
  const char* asan = getenv("ASAN_OPTIONS");
  std::string options = (asan ? std::string(asan) + ":" : "") + "quarantine_size_mb=0";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(kTovrek.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// The peak resident memory in KiB of a tovrek run that records a login box
// left alone for `seconds` of PC time.
long peak_kib_of_recording(const fs::path& file, int seconds) {
  pid_t pid =
      start_tovrek({"--front", "headless", "--time", "09:00:00", "--keys",
                    "{wait " + std::to_string(seconds * 1000) + "}", "--record", file.string()});
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
  EXPECT_EQ(WEXITSTATUS(status), pc::exit_status::kScriptEnded);
  return usage.ru_maxrss;
}

// The frame count of an animated PNG's control chunk, which follows the
// header chunk.
uint32_t frame_count(const fs::path& file) {
  const std::string bytes = read_all(file);
  if (bytes.size() < 45 || bytes.compare(37, 4, "acTL") != 0) return 0;
  uint32_t frames = 0;
  for (size_t at = 41; at < 45; ++at) frames = frames << 8 | uint8_t(bytes[at]);
  return frames;
}

// The clock changes the screen each second: a frame a second, which the
// recording writes as it goes instead of keeping. A bound on memory, not on
// time: twenty minutes take no more than a few megabytes beyond ten
// seconds (a kept frame took some 750 KB).
TEST(OutputOverInput, ALongRecordingTakesFlatMemory) {
  test_support::TempFolder folder;
  const long brief = peak_kib_of_recording(folder / "brief.png", 10);
  const long long_run = peak_kib_of_recording(folder / "long.png", 20 * 60);
  ASSERT_GT(brief, 0);
  EXPECT_LT(long_run, brief + 32 * 1024) << "KiB, against " << brief << " for ten seconds";
  EXPECT_GE(frame_count(folder / "long.png"), 20u * 60);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 2) << "nothing else left";
}

// A run ended by a signal while it records leaves neither the recording
// nor a part of it.
TEST(OutputOverInput, AnInterruptedRecordingLeavesNothing) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    test_support::TempFolder folder;
    pid_t pid = start_tovrek({"--front", "headless", "--keys", "{wait 36000000}", "--record",
                              (folder / "run.png").string()});
    ASSERT_GT(pid, 0);
    // Once the first frames are written, the temporary file is there.
    auto started = std::chrono::steady_clock::now();
    while (fs::is_empty(folder.path()) &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(fs::is_empty(folder.path())) << "the recording never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number);
    EXPECT_TRUE(fs::is_empty(folder.path())) << fs::directory_iterator(folder.path())->path();
  }
}

}  // namespace
