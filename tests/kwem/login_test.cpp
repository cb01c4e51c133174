/*
 * Runs the login program in an emulated PC with scripted keys and compares its screens, exit codes
 * and leftover key state with values worked out here. Other tests call the login evaluation
 * directly, run the tovrek-digest tool as a child process, or parse login files. Keys and screen
 * steps are queued on a ProgramRun's console first; starting the run plays them, and the machine
 * stays available afterwards for inspection. The user, password, digest and key schedule are
 * globals of the program, shared by the tests in one process, so a test assigns or types its
 * credentials before it looks at them.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kwem/aes.h"
#include "kwem/kwem.h"
#include "kwem/screen_cells.h"
#include "kwem/script_console.h"
#include "kwem/sha256.h"
#include "login/login_file.h"
#include "pc/pc.h"
#include "support/temp_folder.h"

namespace {

using screen_cells::row;
using screen_cells::Snapshot;
using screen_cells::text;
using namespace script_console;
using Digest = std::array<uint8_t, 32>;

// Computes the expected digests with OpenSSL, independently of the program's own SHA-256. `rounds`
// counts all hashes including the first, so 1 gives the plain digest of the message. Later rounds
// hash the 32 binary bytes in place, not their hex form; the digest is written only after the
// input has been absorbed.
Digest sha256_chain(const std::string& message, int rounds) {
  Digest d;
  SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), d.data());
  for (int i = 1; i < rounds; ++i) SHA256(d.data(), d.size(), d.data());
  return d;
}

// The bytes 0, 1, 2 up to 31, which the tests expect in kwem::hash once a run has finished with
// the key. It differs from any digest used here, so finding it shows that the key was overwritten.
Digest spent_pattern() {
  Digest d;
  for (int i = 0; i < 32; ++i) d[size_t(i)] = uint8_t(i);
  return d;
}

// These tests assume the build's default digests, the demo credentials'.
TEST(Login, CheckValuesMatchOnlyTheConfiguredDigests) {
  // The user name is hashed twice and the password six times. The key is the password's first
  // digest, so the stored check value lies five hashes beyond the key and is not the key itself.
  Digest user = sha256_chain("demo", 2);
  Digest pass = sha256_chain("tovrek", 6);
  EXPECT_TRUE(kwem::checkUser(user.data()));
  EXPECT_TRUE(kwem::checkPass(pass.data()));
  EXPECT_FALSE(kwem::checkUser(pass.data()));
  EXPECT_FALSE(kwem::checkPass(user.data()));
  // One flipped bit in the first byte and one in the last must each be refused, which catches a
  // comparison that leaves out either end.
  for (size_t i : {size_t(0), size_t(31)}) {
    Digest off = user;
    off[i] ^= 1;
    EXPECT_FALSE(kwem::checkUser(off.data())) << "byte " << i;
  }
}

struct EvaluationCase {
  std::string user, pass;
  bool valid;
};

// The rows vary letter case, length, a trailing space and empty fields around the one valid pair.
// The valid row comes first, so a result left standing in the globals would show up in the rows
// after it.
TEST(Login, EvaluationKeysWithTheDigestOfThePasswordAndLeavesOnlyHashSigns) {
  const std::vector<EvaluationCase> cases = {
      {"demo", "tovrek", true}, {"demo", "Tovrek", false},  {"Demo", "tovrek", false},
      {"", "", false},          {"demo", "", false},        {"", "tovrek", false},
      {"demo", "tovre", false}, {"demo ", "tovrek", false},
  };
  for (const EvaluationCase& c : cases) {
    kwem::user.assign(c.user);
    kwem::pass.assign(c.pass);
    EXPECT_EQ(kwem::evaluate_login(), c.valid) << c.user << "/" << c.pass;
    // The mask keeps the typed length: "demo" becomes "####", and an empty entry stays empty.
    EXPECT_EQ(kwem::user.view(), std::string(c.user.size(), '#'));
    EXPECT_EQ(kwem::pass.view(), std::string(c.pass.size(), '#'));
    EXPECT_EQ(kwem::hash, sha256_chain(c.pass, 1)) << "the key is SHA-256 of the password";
    EXPECT_EQ(kwem::uCheck, Digest{}) << "check values are wiped once compared";
    EXPECT_EQ(kwem::pCheck, Digest{});
  }
}

// The clock setting in seconds since midnight: 32400 + 300 + 7 = 32707, which the login screen
// shows as 09:05:07.
constexpr int kNineFiveSeven = 9 * 3600 + 5 * 60 + 7;

// One scripted run of the whole program. The Pc is built only when the run starts, because its
// configuration points at the console, and it is kept so that tests can read the machine
// afterwards. `console` is declared before `pc` so that it is destroyed after it.
struct ProgramRun {
  ScriptConsole console;
  std::optional<pc::Pc> pc;
  pc::RunResult result;

  void run(bool inflate_service = true) { run_with(inflate_service, pc::PcConfig{}); }
  // Console, inflate service and clock are set here whatever the caller put in `config`; the other
  // settings pass through. The config is taken by value, so the caller's copy stays as it was.
  void run_with(bool inflate_service, pc::PcConfig config) {
    config.console = &console;
    config.inflate_service = inflate_service;
    config.cmos_seconds_of_day = kNineFiveSeven;
    pc.emplace(config);
    result = pc->run(kwem::main_program);
  }
  // A step that keeps a copy of the screen.
  ScriptConsole& shoot(std::optional<Snapshot>& into) {
    // The step holds a reference to `into`, which must therefore outlive the run. If the run ends
    // before this step, `into` stays empty.
    return console.then([&into](pc::Machine& m) { into.emplace(m.screen()); });
  }
};

// Moves the machine's clock forward from the moment the step runs. The 64-bit factor matters: 3000
// ms is 3,000,000,000 ns, more than an int holds.
ScriptConsole::Step pass_time(int ms) {
  return [ms](pc::Machine& m) { m.advance_to(m.now_ns() + int64_t(ms) * 1'000'000); };
}

// A header row of 80 columns: a border character, 78 columns of text padded with spaces, a border
// character. `inner` may have at most 78 characters, since the unsigned subtraction would wrap
// beyond that.
std::string framed(const std::string& inner) {
  return "\xBA" + inner + std::string(78 - inner.size(), ' ') + "\xBA";
}

// Checks the nine header rows, text and colour. Columns and rows count from 1 here, while the
// snapshot's cursor position counts from 0.
void expect_header(const Snapshot& s) {
  EXPECT_EQ(row(s, 1), std::string("\xC9") + std::string(78, '\xCD') + "\xBB");
  EXPECT_EQ(row(s, 2), framed(""));
  EXPECT_EQ(row(s, 3), framed(std::string(28, ' ') + "Tovrek PNG Image Viewer"));
  EXPECT_EQ(row(s, 4),
            framed(std::string(15, ' ') + "The best way to view extendet (encrypted) PNG files"));
  EXPECT_EQ(row(s, 5), framed(""));
  EXPECT_EQ(row(s, 6), framed(std::string(27, ' ') + "Login required to decrypt"));
  EXPECT_EQ(row(s, 7), framed(""));
  EXPECT_EQ(row(s, 8), framed(""));
  EXPECT_EQ(row(s, 9), std::string("\xC8") + std::string(78, '\xCD') + "\xBC");
  // ASSERT leaves this helper at the first wrong cell, so a wrong colour gives one message instead
  // of up to 720; the calling test goes on.
  for (int y = 1; y <= 9; ++y) {
    for (int x = 1; x <= 80; ++x)
      ASSERT_EQ(screen_cells::attribute(s, x, y), 0x4F) << x << "," << y;
  }
}

TEST(Login, WithoutTheInflateServiceTheHeaderIsAllAndTheTimerRateIsRestored) {
  ProgramRun run;
  run.run(false);
  EXPECT_EQ(run.result.exit_code, 0);
  Snapshot s(run.pc->machine().screen());
  expect_header(s);
  // The text screen has 50 rows, and everything below the header must be blank.
  for (int y = 10; y <= 50; ++y) EXPECT_EQ(row(s, y), std::string(80, ' ')) << y;
  EXPECT_EQ(s.cursor_column, 0);
  // Counted from 0, row 9 is the tenth row, directly below the header.
  EXPECT_EQ(s.cursor_row, 9);
  // 65536 is the timer's power-on divisor, about 18.2 ticks a second; a program that speeds the
  // timer up has to put it back.
  EXPECT_EQ(run.pc->pit().divisor(), 65536u);
}

TEST(Login, DemoCredentialsWithBackspaceEchoAndAValidLogin) {
  ProgramRun run;
  std::optional<Snapshot> box, user_typed, pass_typed;
  // Machine time passes before the first snapshot, which expects the box, the prompt and the clock
  // to be drawn already.
  run.console.then(pass_time(100));
  run.shoot(box);
  run.console.keys(kDemoUser);
  run.shoot(user_typed);
  run.console.keys(line({}));
  run.console.keys(kDemoPassword).keys(press({0x2D, 0x0E}));  // 'x', then Backspace
  run.shoot(pass_typed);
  run.console.keys(line({})).keys(press({0x39}));
  run.run();
  ASSERT_EQ(run.result.exit_code, 0) << run.result.message;
  // A snapshot whose step was never reached is empty, and dereferencing it below would be
  // undefined.
  ASSERT_TRUE(box && user_typed && pass_typed);

  // Double-line box characters of code page 437 in the order top left, top right, bottom left,
  // bottom right, horizontal, vertical. The box spans columns 21 to 58 and rows 21 to 30.
  const std::string d = "\xC9\xBB\xC8\xBC\xCD\xBA";
  EXPECT_EQ(text(*box, 21, 21, 38), d[0] + std::string(36, d[4]) + d[1]);
  for (int y = 22; y <= 29; ++y) {
    EXPECT_EQ(text(*box, 21, y, 1), d.substr(5, 1)) << y;
    EXPECT_EQ(text(*box, 58, y, 1), d.substr(5, 1)) << y;
  }
  // Rows 23 and 25 are left out because they carry the title and the user prompt, and row 26
  // because the password prompt belongs there.
  for (int y : {22, 24, 27, 28, 29}) EXPECT_EQ(text(*box, 22, y, 36), std::string(36, ' ')) << y;
  EXPECT_EQ(text(*box, 21, 30, 38), d[2] + std::string(36, d[4]) + d[3]);
  EXPECT_EQ(text(*box, 23, 23, 28), "     ----==== Login ====----");
  EXPECT_EQ(text(*box, 23, 25, 6), "User: ");
  // "User: " fills columns 23 to 28, so the cursor waits in column 29, which is 28 counted from 0.
  EXPECT_EQ(box->cursor_column, 28);
  EXPECT_EQ(box->cursor_row, 24);
  // The clock lies over the header's top border. The header check at the end of the test wants the
  // unbroken border back, so the clock must be gone by then.
  EXPECT_EQ(text(*box, 69, 1, 10), "[09:05:07]");
  EXPECT_EQ(screen_cells::attribute(*box, 69, 1), 0x4F);

  EXPECT_EQ(text(*user_typed, 23, 25, 12), "User: demo  ");
  EXPECT_EQ(user_typed->cursor_column, 32);
  // Seven characters were typed and one deleted, leaving six asterisks and blanks after them; the
  // cursor is at 28 + 6 = 34.
  EXPECT_EQ(text(*pass_typed, 23, 26, 14), "Pass: ******  ");
  EXPECT_EQ(pass_typed->cursor_column, 34);
  EXPECT_EQ(pass_typed->cursor_row, 25);

  expect_header(Snapshot(run.pc->machine().screen()));
  EXPECT_EQ(kwem::user.view(), "####");
  EXPECT_EQ(kwem::pass.view(), "######");
  EXPECT_EQ(kwem::hash, spent_pattern());
}

TEST(Login, ARunTimeErrorInTheViewerStillRestoresTheTimerRate) {
  const std::filesystem::path drive = std::filesystem::path(TOVREK_BINARY_DIR) / "demo/drive_a";
  if (!std::filesystem::exists(drive)) GTEST_SKIP() << "the demo drive is not built: " << drive;
  ProgramRun run;
  run.console.keys(kDemoUser).keys(line({})).keys(kDemoPassword).keys(line({}));
  pc::PcConfig config;
  config.drive_a = drive;
  config.heap_bytes = 32000;  // too small for the inflate service's window
  run.run_with(true, config);
  // 203 is Pascal's run-time error for a heap overflow.
  EXPECT_EQ(run.result.exit_code, 203) << run.result.message;
  ASSERT_FALSE(run.result.echoed_lines.empty());
  // Only the start of the line is compared, since the address after "at" is not fixed; rfind with
  // position 0 tests for a prefix.
  EXPECT_EQ(run.result.echoed_lines.back().rfind("Runtime error 203 at ", 0), 0u)
      << run.result.echoed_lines.back();
  EXPECT_EQ(run.pc->pit().divisor(), 65536u);
}

// A run cut short while the viewer draws (a guest fault, a front that ends
// the run) still spends the key: `hash` holds the spent pattern and the key
// schedule is wiped. The viewer's first bank switch after its mode set (two
// window calls) ends the run, with the key schedule in place.
TEST(Login, ARunCutShortWhileThePictureIsDrawnSpendsTheKey) {
  const std::filesystem::path drive = std::filesystem::path(TOVREK_BINARY_DIR) / "demo/drive_a";
  if (!std::filesystem::exists(drive)) GTEST_SKIP() << "the demo drive is not built: " << drive;
  // Both ways out are tried: a guest fault, which ends with exit code 70, and a stop, which ends
  // with the code it carries.
  for (bool fault : {true, false}) {
    ProgramRun run;
    std::optional<pc::CodeSegment> code;
    int window_calls = 0;
    bool keyed = false;
    run.console.keys(kDemoUser).keys(line({})).keys(kDemoPassword);
    run.console.then([&](pc::Machine& m) {
      // The code segment needs a running machine, so it is created inside the step, but it is held
      // outside because the interrupt vector refers to its handler after the step has returned.
      code.emplace(m.code(), pc::layout::kTestCodeSegment);
      // The old vector is read before it is replaced, so that the hook can pass on the video calls
      // it does not intercept.
      const pc::FarPtr video_bios = m.vector(0x10);
      m.set_vector(0x10, code->add([&, video_bios, fault](pc::Regs& r) {
        // 0x4F05 is the VESA window control call. The counter moves only for that call, because &&
        // skips the increment for others.
        if (r.ax == 0x4F05 && ++window_calls == 3) {
          const auto& schedule = kwem::aes::internal::roundKeyBytes();
          // Noted just before the run is ended. Without it, the all-zero schedule expected
          // afterwards would also be met by a run that never set up a key.
          keyed = std::any_of(schedule.begin(), schedule.end(), [](uint8_t b) { return b != 0; });
          if (fault) throw pc::GuestFault("a test's fault in the drawing");
          throw pc::Stop{1, "the test ended the run"};
        }
        pc::Handler chained = *m.code().find(video_bios);
        chained(r);
      }));
      // The password entry is completed only now, with the hook in place, so the viewer cannot
      // start drawing before it.
      for (uint8_t b : line({})) m.keyboard_input()->send(b);
    });
    pc::PcConfig config;
    config.drive_a = drive;
    run.run_with(true, config);
    EXPECT_EQ(run.result.exit_code, fault ? 70 : 1) << run.result.message;
    EXPECT_TRUE(keyed) << "the run did not end while the key was in use";
    EXPECT_EQ(kwem::hash, spent_pattern());
    const auto& schedule = kwem::aes::internal::roundKeyBytes();
    EXPECT_TRUE(std::all_of(schedule.begin(), schedule.end(), [](uint8_t b) { return b == 0; }));
  }
}

TEST(Login, AnEmptyLoginIsInvalidAndTheKeyBufferIsSpentAllTheSame) {
  ProgramRun run;
  run.console.keys(line({})).keys(line({})).keys(press({0x39}));
  run.run();
  EXPECT_EQ(run.result.exit_code, 0) << run.result.message;
  EXPECT_TRUE(kwem::user.empty());
  EXPECT_TRUE(kwem::pass.empty());
  EXPECT_EQ(kwem::hash, spent_pattern());
}

}  // namespace

namespace {

// The program's own chain: SHA-256 `rounds` times through kwem::sha256.
std::string program_chain_hex(std::string bytes, int rounds) {
  namespace s = kwem::sha256;
  // Works on raw bytes, so callers pass the name or password already in code page 437. The length
  // goes through int16_t, which limits the input to 32767 bytes. The context is initialised anew
  // for each round.
  Digest d;
  s::SHA256_CTX ctx;
  s::sha256_init(&ctx);
  s::sha256_update(&ctx, s::byte_ptr(reinterpret_cast<uint8_t*>(bytes.data())),
                   int16_t(bytes.size()));
  s::sha256_final(&ctx, s::byte_ptr(d.data()));
  for (int i = 1; i < rounds; ++i) {
    s::sha256_init(&ctx);
    s::sha256_update(&ctx, s::byte_ptr(d.data()), 32);
    s::sha256_final(&ctx, s::byte_ptr(d.data()));
  }
  std::string hex;
  char pair[3];
  for (uint8_t b : d) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

// `status` is -1 when the tool does not exist; a real exit status lies between 0 and 255, so the
// two cannot be confused. `out` holds standard output and standard error together.
struct ToolResult {
  int status;
  std::string out;
};

ToolResult run_digest_tool(const std::string& input) {
  const std::filesystem::path tool = TOVREK_BINARY_DIR "/tools/digest/tovrek-digest";
  if (!std::filesystem::exists(tool)) return {-1, ""};
  const test_support::TempFolder folder("digest_input");
  const std::filesystem::path in = folder / "input";
  // The temporary stream is closed at the end of this statement, so the input is complete on disk
  // before the shell opens it. A file is used because popen gives a pipe in one direction only.
  std::ofstream(in) << input;
  const std::string command = tool.string() + " < " + in.string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  const int status = ::pclose(pipe);
  return {WEXITSTATUS(status), out};
}

TEST(DigestTool, PrintsTheSettingsThatTheProgramsOwnChainsGive) {
  struct Case {
    std::string user_utf8, pass_utf8, user_cp437, pass_cp437;
  };
  // The tool reads UTF-8 but must hash the code page 437 bytes the program sees: ß is the two
  // bytes C3 9F in the input and the single byte E1 in the digest's message. The literal after
  // \xE1 is split because the following "e" would otherwise be read as another hex digit.
  const std::vector<Case> cases = {
      {"demo", "tovrek", "demo", "tovrek"},
      {"Straße", "äöü§°µ",
       "Stra\xE1"
       "e",
       "\x84\x94\x81\x15\xF8\xE6"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    ToolResult r = run_digest_tool(c.user_utf8 + "\n" + c.pass_utf8 + "\n");
    if (r.status == -1) GTEST_SKIP() << "tovrek-digest is not built";
    EXPECT_EQ(r.status, 0) << r.out;
    // Each of these passwords is short: the tool warns first, on standard error.
    EXPECT_EQ(r.out, "tovrek-digest: warning: the password is shorter than 8 characters: it is "
                     "found quickly by trying\n-DTOVREK_USER_DIGEST=" +
                         program_chain_hex(c.user_cp437, 2) +
                         " -DTOVREK_PASS_DIGEST=" + program_chain_hex(c.pass_cp437, 6) + "\n");
  }
}

TEST(DigestTool, RefusesWhatTheTablesCannotTypeAndMissingLines) {
  // In turn: a euro sign in the password, an accented e in the user name, and no password line.
  for (const std::string input : {"demo\nt\xE2\x82\xACx\n", "d\xC3\xA9mo\ntovrek\n", "demo\n"}) {
    ToolResult r = run_digest_tool(input);
    if (r.status == -1) GTEST_SKIP() << "tovrek-digest is not built";
    EXPECT_NE(r.status, 0) << input;
    // A refusal must not print even one of the two settings, so that no half result can be copied
    // into a build.
    EXPECT_EQ(r.out.find("-DTOVREK"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.rfind("tovrek-digest: ", 0), 0u) << r.out;
  }
}

// The check values come from the PC's boot settings where it has them (a
// login file's), else from the build; a setting that is no digest matches
// no login.
TEST(Login, CheckValuesComeFromTheBootSettingsElseFromTheBuild) {
  const std::string anna = program_chain_hex("anna", 2);
  const std::string geheim = program_chain_hex("geheim", 6);
  struct Case {
    pc::BootSettings settings;
    bool anna_valid, demo_valid;
  };
  // The second case drops the password digest's first digit and appends "g": still 64 characters,
  // but not hex. The demo login fails there too, which shows that a bad setting does not fall back
  // to the build's digest. With no settings at all, the build's digests count.
  const Case cases[] = {
      {{{std::string(login::kUserSetting), anna}, {std::string(login::kPassSetting), geheim}},
       true,
       false},
      {{{std::string(login::kUserSetting), anna},
        {std::string(login::kPassSetting), geheim.substr(1) + "g"}},
       false,
       false},
      {{}, false, true},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    pc::PcConfig config;
    config.boot_settings = c.settings;
    run.run_with(false, config);  // the program ends after its header
    kwem::user.assign("anna");
    kwem::pass.assign("geheim");
    EXPECT_EQ(kwem::evaluate_login(), c.anna_valid);
    // Evaluation has replaced both fields with hash signs, so they are filled again before the
    // second login.
    kwem::user.assign("demo");
    kwem::pass.assign("tovrek");
    EXPECT_EQ(kwem::evaluate_login(), c.demo_valid);
  }
}

// Login files come from tovrek-digest with LF line ends; one saved by an
// editor that writes CRLF holds the same values.
TEST(LoginFile, LineEndsOfEitherKindGiveTheSameValues) {
  const login::CheckValues values{std::string(64, 'a'), std::string(64, 'b')};
  const std::string lf = login::format_login_file(values);
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The third text is the CRLF form without its final line end, which must be accepted as well.
  for (const std::string& text : {lf, crlf, crlf.substr(0, crlf.size() - 2)}) {
    const login::CheckValues read = login::parse_login_file(text);
    EXPECT_EQ(read.user_digest, values.user_digest);
    EXPECT_EQ(read.pass_digest, values.pass_digest);
  }
  // Puts a second CR before the last CRLF. Only one CR belongs to a line end, so the extra one
  // counts as part of the value and the file is refused.
  std::string doubled = crlf;
  doubled.insert(doubled.size() - 2, "\r");
  EXPECT_THROW(login::parse_login_file(doubled), login::LoginFileError);
}

}  // namespace
