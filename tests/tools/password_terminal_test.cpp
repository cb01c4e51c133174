// Passwords typed on a terminal: never echoed, the terminal's echo back on
// every way out, and tovrek-digest's login files.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "tool_run.h"

namespace {

using namespace tool_test;

// Drives tovrek-seal and tovrek-digest through a terminal, and tovrek-digest also through plain
// standard input, then checks echo, exit status and the files left behind. Tests that send signals
// hold a live TerminalChild and alternate between waiting for a prompt and typing, because keys
// sent too early would meet the wrong terminal state. Tests that only answer prompts hand the
// whole list to run_on_terminal. Expected login files are computed here with sha256_chain_hex, so
// they do not depend on the tool's own hashing.
constexpr const char* kLoginHeader = "tovrek login file:";
const std::vector<std::string> kDigestPrompts = {"User: ", "Pass: ", "Pass again: "};

// SHA-256 applied `rounds` times, as hexadecimal digits.
std::string sha256_chain_hex(const std::string& text, int rounds) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // The first hash is done above, so the loop adds rounds - 1 more: 6 rounds run it five times.
  // Each round hashes the raw 32 bytes, not their hexadecimal text.
  for (int i = 1; i < rounds; ++i) SHA256(digest, sizeof digest, digest);
  std::string hex;
  // Two digits and the terminating zero that snprintf writes.
  char pair[3];
  for (unsigned char byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// Ctrl+Z while the password is typed gives the terminal its echo back while
// the tool is stopped; fg takes it away again, and nothing typed later shows.
TEST(PasswordTerminal, SealStoppedWithCtrlZEchoesAgainOnlyWhileStopped) {
  TempDir dir;
  write_rgba_png(dir / "p.png", 8, 8, Bytes(4 * 64, 255));
  TerminalChild seal =
      start_on_terminal(kSealTool, {(dir / "p.png").string(), (dir / "sealed.png").string()}, true);
  ASSERT_TRUE(seal.read_until("Password: "));
  EXPECT_FALSE(seal.echoes());
  const pid_t job = seal.foreground();
  // kill() below must get a real job: 0 would signal the test's own process group and -1 every
  // process it may signal.
  ASSERT_GT(job, 1) << "no foreground job on the terminal";
  seal.type("\x1a");  // Ctrl+Z
  // The stop happens asynchronously, so poll for up to 5 seconds (500 times 10 ms).
  for (int i = 0; i < 500 && !TerminalChild::stopped(job); ++i) usleep(10000);
  ASSERT_TRUE(TerminalChild::stopped(job)) << "Ctrl+Z did not stop the tool";
  EXPECT_TRUE(seal.echoes()) << "the stopped tool left the terminal without echo";
  // Typing must wait until the resumed tool has switched echo off, or the terminal itself would
  // show the password; the loop below allows 2 seconds for that.
  kill(job, SIGCONT);
  // The tool takes the echo away again before it reads on.
  for (int i = 0; i < 200 && seal.echoes(); ++i) usleep(10000);
  EXPECT_FALSE(seal.echoes()) << "after fg the password would be echoed";
  seal.type("geheimnisvoll\n");
  ASSERT_TRUE(seal.read_until("again: "));
  seal.type("geheimnisvoll\n");
  EXPECT_EQ(seal.finish(), 0) << seal.transcript;
  // Only the first six letters are searched for, so a partly echoed password fails too.
  EXPECT_EQ(seal.transcript.find("geheim"), std::string::npos) << seal.transcript;
  EXPECT_TRUE(fs::exists(dir / "sealed.png"));
}

// Ctrl+C at the password prompt ends the tool with the terminal as it was.
TEST(PasswordTerminal, CtrlCAtThePasswordRestoresTheTerminal) {
  TempDir dir;
  write_rgba_png(dir / "p.png", 8, 8, Bytes(4 * 64, 255));
  const std::pair<fs::path, std::vector<std::string>> tools[] = {
      {kDigestTool, {"--output", (dir / "login").string()}},
      {kSealTool, {(dir / "p.png").string(), (dir / "sealed.png").string()}},
  };
  for (const auto& [tool, args] : tools) {
    SCOPED_TRACE(tool.filename().string());
    TerminalChild child = start_on_terminal(tool, args);
    // tovrek-digest is interrupted at its first prompt, the user name, and tovrek-seal at the
    // password.
    ASSERT_TRUE(child.read_until(tool == kDigestTool ? "User: " : "Password: "));
    child.type("geh");
    child.type("\x03");  // Ctrl+C
    int status = 0;
    // The raw wait status is needed to tell death by SIGINT from an ordinary exit with an error
    // code.
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(child.echoes()) << "the terminal was left without echo";
    close(child.master);
    // Both tools share this folder, so a login file, sealed picture or temporary file left by
    // either one shows up here.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"p.png"});
  }
}

TEST(DigestTool, LoginFileFromTheTerminalEchoesTheUserAndAsksThePasswordTwiceWithoutEcho) {
  TempDir dir;
  const fs::path login = dir / "login";
  const TerminalRun typed =
      run_on_terminal(kDigestTool, {"--output", login.string()}, kDigestPrompts,
                      {"anna", "K\xC3\xA4se#42", "K\xC3\xA4se#42"});
  EXPECT_EQ(typed.exit_code, 0) << typed.transcript;
  EXPECT_NE(typed.transcript.find("Pass again: "), std::string::npos) << typed.transcript;
  // The ASCII tail is searched for, so the result does not depend on how the umlaut would be
  // echoed.
  EXPECT_EQ(typed.transcript.find("se#42"), std::string::npos) << "the password was echoed";
  EXPECT_NE(typed.transcript.find("User: anna"), std::string::npos)
      << "the user name was not echoed: " << typed.transcript;
  // The password has 7 characters but 8 bytes in UTF-8, so the warning shows that bytes as typed
  // are not what is counted.
  EXPECT_NE(typed.transcript.find("shorter than 8 characters"), std::string::npos)
      << typed.transcript;
  // The whole file is compared. The user name is hashed 2 times and the password 6 times, after
  // the typed bytes C3 A4 have become the single byte 84.
  EXPECT_EQ(read_text(login), std::string(kLoginHeader) +
                                  " check values of one user name and password, made by "
                                  "tovrek-digest\nTOVREK_USER_DIGEST=" +
                                  sha256_chain_hex("anna", 2) + "\nTOVREK_PASS_DIGEST=" +
                                  sha256_chain_hex("K\x84se#42", 6) + "\n");
  struct stat status {};
  ASSERT_EQ(stat(login.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // Refusals leave nothing: passwords that differ, an empty one, one the
  // tables cannot type, one too long.
  fs::remove(login);
  // Apart from the first case, both password answers agree, so a mismatch cannot be the reason for
  // the refusal.
  const std::vector<std::vector<std::string>> refused = {
      {"anna", "eins", "zwei"},
      {"anna", "", ""},
      {"anna", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"anna", std::string(256, 'a'), std::string(256, 'a')}};
  for (const auto& answers : refused) {
    const TerminalRun run =
        run_on_terminal(kDigestTool, {"--output", login.string()}, kDigestPrompts, answers);
    EXPECT_EQ(run.exit_code, 1) << run.transcript;
    EXPECT_FALSE(fs::exists(login)) << run.transcript;
  }
}

TEST(DigestTool, LoginFileFromTwoLinesOfStandardInput) {
  TempDir dir;
  const fs::path login = dir / "login";
  const ToolRun made = run_program(kDigestTool, {"--output=" + login.string()}, "anna\ngeheim\n");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string text = read_text(login);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(text.rfind(kLoginHeader, 0), 0u) << text;
  EXPECT_NE(text.find("TOVREK_PASS_DIGEST=" + sha256_chain_hex("geheim", 6) + "\n"),
            std::string::npos);
  // The same to standard output; an existing file only with --force.
  const ToolRun printed = run_program(kDigestTool, {"--output", "-"}, "anna\ngeheim\n");
  // Equal text from a second run also means the output depends on nothing but the two input lines.
  EXPECT_EQ(printed.out, text);
  // A different password is used so that an overwritten file would differ from the saved text.
  const ToolRun again = run_program(kDigestTool, {"--output", login.string()}, "anna\nanders\n");
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
  EXPECT_EQ(read_text(login), text);
  const ToolRun forced =
      run_program(kDigestTool, {"--output", login.string(), "--force"}, "anna\nanders\n");
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_NE(read_text(login), text);
  const ToolRun empty = run_program(kDigestTool, {"--output", (dir / "x").string()}, "anna\n\n");
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_NE(empty.err.find("empty"), std::string::npos) << empty.err;
}

}  // namespace
