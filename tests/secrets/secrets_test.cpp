// tovrek's memory at the moment it ends, whichever way it ends, searched
// for what the login leaves: the typed password (as text and as the scan
// codes the keyboard sent), its SHA-256 chain, the AES key, the
// initialisation vector and the round keys. The real executable runs under
// memory_probe, which reads every writable mapping of it from outside once
// the process is past its last instruction.
#define OPENSSL_SUPPRESS_DEPRECATED  // AES_set_encrypt_key: the plain key schedule
#include <gtest/gtest.h>
#include <openssl/aes.h>
#include <openssl/sha.h>
#include <signal.h>

#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "keymap/german.h"
#include "realclient/real_client.h"

namespace {

using realclient::eventually;
using realclient::output_of;
using realclient::quoted;
using realclient::read_text;
using realclient::TempDir;
using Bytes = std::vector<uint8_t>;

constexpr const char* kDemoUser = "demo";
constexpr const char* kDemoPassword = "tovrek";  // the build's own digests accept it
constexpr const char* kWrongPassword = "wirbel7sturm4quelle";

struct Needle {
  std::string name;
  Bytes bytes;
};

Bytes bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

Bytes scan_codes_of(const std::string& typed) {
  Bytes codes;
  for (char c : typed) {
    Bytes key = keymap::german_scan_codes(uint8_t(c));
    codes.insert(codes.end(), key.begin(), key.end());
  }
  return codes;
}

// What typing `typed` (ASCII, so code page 437 alike) leaves. Text shorter
// than 8 bytes is sought in the forms the program and the fronts hold it
// in, not alone: as a short word it turns up in paths and names.
// A freed block loses its first bytes to the allocator's own use, so long
// strings are also sought by their 8-byte pieces.
void add_with_pieces(std::vector<Needle>& needles, const std::string& name, const Bytes& bytes) {
  needles.push_back({name, bytes});
  constexpr size_t kPiece = 8;
  for (size_t at = 1; bytes.size() > kPiece && at + kPiece <= bytes.size(); ++at) {
    needles.push_back({name + " from byte " + std::to_string(at),
                       Bytes(bytes.begin() + long(at), bytes.begin() + long(at + kPiece))});
  }
}

std::vector<Needle> typed_needles(const std::string& typed) {
  std::vector<Needle> needles;
  add_with_pieces(needles, "scan codes of the password", scan_codes_of(typed));
  if (typed.size() >= 8) {
    add_with_pieces(needles, "the password", bytes_of(typed));
  } else {
    needles.push_back({"the password as a string", bytes_of(char(typed.size()) + typed)});
    needles.push_back({"the password before Enter", bytes_of(typed + "\r")});
    needles.push_back({"the password in a key script", bytes_of("\n" + typed + "\n")});
  }
  return needles;
}

// The key material of a whole password and all that follows from it.
std::vector<Needle> key_needles(const std::string& password, bool built_in) {
  std::vector<Needle> needles;
  std::array<uint8_t, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest.data());
  const std::array<uint8_t, 32> key_material = digest;
  // The sixth digest is the build's login setting when the password is the
  // valid one: it sits in read-only data, which the probe does not search.
  for (int round = 1; round <= (built_in ? 5 : 6); ++round) {
    needles.push_back({"SHA-256 chain " + std::to_string(round), {digest.begin(), digest.end()}});
    SHA256(digest.data(), digest.size(), digest.data());
  }
  needles.push_back({"initialisation vector", {key_material.begin(), key_material.begin() + 16}});
  std::array<uint8_t, 16> key{};
  for (size_t i = 0; i < 16; ++i) key[i] = key_material[16 + (i & ~size_t(3)) + 3 - (i & 3)];
  AES_KEY schedule{};
  AES_set_encrypt_key(key.data(), 128, &schedule);
  for (int round = 0; round <= 10; ++round) {
    Bytes plain, words;  // most significant byte first; and as 16-bit halves, high half first
    for (int w = 0; w < 4; ++w) {
      const uint32_t word = schedule.rd_key[4 * round + w];
      const uint8_t b[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8),
                            uint8_t(word)};
      plain.insert(plain.end(), b, b + 4);
      words.insert(words.end(), {b[1], b[0], b[3], b[2]});
    }
    const std::string name = round == 0 ? "AES key" : "round key " + std::to_string(round);
    needles.push_back({name, plain});
    needles.push_back({name + " as words", words});
  }
  return needles;
}

std::vector<Needle> all_needles(const std::string& password, const std::string& typed,
                                bool built_in) {
  std::vector<Needle> needles = typed_needles(typed);
  if (typed == password) {
    std::vector<Needle> key = key_needles(password, built_in);
    needles.insert(needles.end(), key.begin(), key.end());
  }
  return needles;
}

void write_needles(const std::filesystem::path& path, const std::vector<Needle>& needles) {
  std::ofstream out(path);
  for (const Needle& n : needles) {
    std::string name = n.name;
    for (char& c : name) c = c == ' ' ? '_' : c;
    out << name << ' ';
    for (uint8_t b : n.bytes) out << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
    out << '\n';
  }
}

// The probe's findings: "found ..." lines and how tovrek ended.
struct Report {
  std::vector<std::string> found;
  std::string end;
};

Report read_report(const std::filesystem::path& path) {
  Report report;
  std::istringstream lines(read_text(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("found ", 0) == 0) {
      report.found.push_back(line);
    } else {
      report.end = line;
    }
  }
  return report;
}

std::string found_text(const Report& report) {
  std::string text;
  for (const std::string& line : report.found) text += line + '\n';
  return text;
}

// The command line that runs tovrek under the probe; leak checking does not
// work under a tracer.
std::string probe_command(const TempDir& dir, const std::string& tovrek_args) {
  return "ASAN_OPTIONS=detect_leaks=0 " + quoted(MEMORY_PROBE) + ' ' +
         quoted((dir / "needles").string()) + ' ' + quoted((dir / "report").string()) + " -- " +
         quoted(realclient::tovrek_path().string()) + ' ' + tovrek_args;
}

class Secrets : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(realclient::tovrek_path())) GTEST_SKIP() << "tovrek is not built";
  }
  void expect(const std::string& password, const std::string& typed) {
    write_needles(dir_ / "needles", all_needles(password, typed, password == kDemoPassword));
  }
  std::filesystem::path report_path() const { return dir_ / "report"; }
  // Waits for the probe's report; the process id file exists while tovrek runs.
  std::optional<Report> report(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    if (!eventually([&] { return std::filesystem::exists(report_path()); }, timeout)) {
      return std::nullopt;
    }
    return read_report(report_path());
  }
  // The report says tovrek ended as `end` and found nothing.
  void expect_nothing_left(const std::string& end, const std::string& context) {
    const std::optional<Report> r = report();
    ASSERT_TRUE(r) << context;
    EXPECT_EQ(r->end, end) << read_text(dir_ / "stderr");
    EXPECT_TRUE(r->found.empty()) << found_text(*r);
  }
  pid_t tovrek_pid() {
    pid_t pid = 0;
    eventually([&] { return std::filesystem::exists(dir_ / "report.pid"); });
    std::ifstream(dir_ / "report.pid") >> pid;
    return pid;
  }

  TempDir dir_{"tovrek-secrets"};
};

// --- Headless: every way a scripted run ends ---

struct HeadlessCase {
  const char* name;
  std::string password;  // what a whole typed password would be
  std::string typed;     // what the script types of it
  std::string script;
  std::string options;
  const char* end;
};

void PrintTo(const HeadlessCase& c, std::ostream* out) { *out << c.name; }

class HeadlessSecrets : public Secrets, public testing::WithParamInterface<HeadlessCase> {};

TEST_P(HeadlessSecrets, NothingOfTheLoginIsLeftInMemoryAtTheEnd) {
  const HeadlessCase& c = GetParam();
  expect(c.password, c.typed);
  std::ofstream(dir_ / "keys") << c.script;
  const std::string command =
      probe_command(
          dir_, "--front headless --keys @" + quoted((dir_ / "keys").string()) + ' ' + c.options) +
      " </dev/null >/dev/null 2>" + quoted((dir_ / "stderr").string());
  ASSERT_EQ(std::system(command.c_str()), 0) << read_text(dir_ / "stderr");
  const Report r = read_report(report_path());
  EXPECT_EQ(r.end, c.end) << read_text(dir_ / "stderr");
  EXPECT_TRUE(r.found.empty()) << found_text(r);
}

const std::string kDemoLogin = std::string(kDemoUser) + "\n" + kDemoPassword + "\n";

INSTANTIATE_TEST_SUITE_P(
    WaysOut, HeadlessSecrets,
    testing::Values(HeadlessCase{"ValidLogin", kDemoPassword, kDemoPassword,
                                 kDemoLogin + "{wait 100}{Enter}", "", "exited 0"},
                    HeadlessCase{
                        "WrongLogin", kWrongPassword, kWrongPassword,
                        std::string(kDemoUser) + "\n" + kWrongPassword + "\n{wait 100}{Enter}", "",
                        "exited 0"},
                    HeadlessCase{"ScriptEndsInThePassword", kWrongPassword, "wirbel7stu",
                                 std::string(kDemoUser) + "\nwirbel7stu", "", "exited 124"},
                    HeadlessCase{"ScriptEndsInThePicture", kDemoPassword, kDemoPassword, kDemoLogin,
                                 "", "exited 124"},
                    HeadlessCase{"HeapTooSmall", kDemoPassword, kDemoPassword,
                                 kDemoLogin + "{Enter}", "--heap 32000", "exited 203"}),
    [](const testing::TestParamInfo<HeadlessCase>& info) { return std::string(info.param.name); });

// --- Terminal: Ctrl+C and SIGTERM ---

class TerminalSecrets : public Secrets {
 protected:
  void SetUp() override {
    Secrets::SetUp();
    if (IsSkipped()) return;
    if (!realclient::have_program("tmux")) GTEST_SKIP() << "tmux is not installed";
  }
  // tovrek in a terminal under the probe, for a pane of its own.
  std::string command() const {
    return probe_command(dir_, "--front terminal --time 09:05:07") + " 2>" +
           quoted((dir_ / "stderr").string());
  }
  // Types the user name and `typed` at the login box.
  void log_in(realclient::TmuxPane& pane, const std::string& typed, bool enter) {
    ASSERT_TRUE(eventually([&] { return pane.shows("User: "); })) << pane.capture();
    pane.type(kDemoUser);
    pane.key("Enter");
    ASSERT_TRUE(eventually([&] { return pane.shows("Pass: "); })) << pane.capture();
    pane.type(typed);
    ASSERT_TRUE(eventually([&] { return pane.shows("Pass: " + std::string(typed.size(), '*')); }))
        << pane.capture();
    if (enter) pane.key("Enter");
  }
};

TEST_F(TerminalSecrets, CtrlCWhileThePasswordIsTypedLeavesNothing) {
  expect(kWrongPassword, "wirbel7stu");
  realclient::TmuxPane pane(100, 56, command());
  log_in(pane, "wirbel7stu", false);
  pane.key("C-c");
  expect_nothing_left("exited 130", pane.capture());
}

TEST_F(TerminalSecrets, SigtermWhileThePasswordIsTypedLeavesNothing) {
  expect(kWrongPassword, "wirbel7stu");
  realclient::TmuxPane pane(100, 56, command());
  log_in(pane, "wirbel7stu", false);
  ASSERT_EQ(kill(tovrek_pid(), SIGTERM), 0);
  expect_nothing_left("signal 15", pane.capture());
}

TEST_F(TerminalSecrets, CtrlCWhileThePictureShowsLeavesNothing) {
  expect(kDemoPassword, kDemoPassword);
  realclient::TmuxPane pane(100, 56, command());
  log_in(pane, kDemoPassword, true);
  ASSERT_TRUE(eventually([&] { return !pane.shows("Tovrek PNG Image Viewer"); })) << pane.capture();
  pane.key("C-c");
  expect_nothing_left("exited 130", pane.capture());
}

// --- Window: closed during the login and while the picture shows ---

#ifdef TOVREK_HAVE_WINDOW
class WindowSecrets : public Secrets {
 protected:
  void SetUp() override {
    Secrets::SetUp();
    if (IsSkipped()) return;
    for (const char* program : {"Xvfb", "xdotool"}) {
      if (!realclient::have_program(program)) GTEST_SKIP() << program << " is not installed";
    }
    x_.emplace();
    if (x_->display().empty()) GTEST_SKIP() << "Xvfb did not start";
  }
  // Starts tovrek in a window under the probe; the window's id, or "".
  std::string start() {
    const std::string command = "DISPLAY=" + x_->display() + ' ' +
                                probe_command(dir_, "--front window") + " </dev/null 2>" +
                                quoted((dir_ / "stderr").string()) + " >/dev/null &";
    if (std::system(command.c_str()) != 0) return "";
    std::string window;
    eventually([&] {
      window = x_->run("xdotool search --name 'Tovrek PNG Image Viewer' | head -1");
      while (!window.empty() && window.back() == '\n') window.pop_back();
      return !window.empty();
    });
    return window;
  }
  // X keycodes by position: "demo", "tovrek" and "wirbel7stu".
  void keys(const std::string& window, const std::string& keycodes) {
    x_->run("xdotool key --delay 40 --window " + window + ' ' + keycodes);
  }
  void close(const std::string& window) { x_->run(std::string(CLOSE_WINDOW) + ' ' + window); }

  std::optional<realclient::Xvfb> x_;
};

constexpr const char* kDemoKeys = "40 26 58 32 36";
constexpr const char* kTovrekKeys = "28 32 55 27 26 45";
constexpr const char* kWirbelKeys = "25 31 27 56 26 46 16 39 28 30";

TEST_F(WindowSecrets, ClosedWhileThePasswordIsTypedLeavesNothing) {
  expect(kWrongPassword, "wirbel7stu");
  const std::string window = start();
  ASSERT_FALSE(window.empty()) << read_text(dir_ / "stderr");
  keys(window, kDemoKeys);
  keys(window, kWirbelKeys);
  close(window);
  expect_nothing_left("exited 1", read_text(dir_ / "stderr"));
}

// Ctrl+F9 ends the run as closing does, with status 0.
TEST_F(WindowSecrets, QuitWithCtrlF9WhileThePasswordIsTypedLeavesNothing) {
  expect(kWrongPassword, "wirbel7stu");
  const std::string window = start();
  ASSERT_FALSE(window.empty()) << read_text(dir_ / "stderr");
  keys(window, kDemoKeys);
  keys(window, kWirbelKeys);
  keys(window, "ctrl+F9");
  expect_nothing_left("exited 0", read_text(dir_ / "stderr"));
}

TEST_F(WindowSecrets, ClosedWhileThePictureShowsLeavesNothing) {
  expect(kDemoPassword, kDemoPassword);
  const std::string window = start();
  ASSERT_FALSE(window.empty()) << read_text(dir_ / "stderr");
  keys(window, kDemoKeys);
  keys(window, std::string(kTovrekKeys) + " 36");
  close(window);
  expect_nothing_left("exited 1", read_text(dir_ / "stderr"));
}
#endif

}  // namespace
