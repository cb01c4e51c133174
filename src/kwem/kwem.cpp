#include "kwem/kwem.h"

#include <optional>
#include <string_view>

#include "kwem/aes.h"
#include "kwem/aes_tabs.h"
#include "kwem/clock.h"
#include "kwem/keyboard.h"
#include "kwem/memman.h"
#include "kwem/pic.h"
#include "kwem/png.h"
#include "kwem/sha256.h"
#include "kwem/tools.h"
#include "kwem/uint32.h"
#include "kwem/vesa.h"
#include "kwem/xcrt.h"
#include "kwem/xdos.h"
#include "kwem/zlib.h"
#include "login/login_file.h"
#include "pc/program.h"
#include "pc/vesa_mode.h"

namespace kwem {

namespace rt = pc::rt;
using xtypes::String;

String user;
String pass;
std::array<uint8_t, 32> hash{};
std::array<uint8_t, 32> uCheck{};
std::array<uint8_t, 32> pCheck{};

namespace {

sha256::SHA256_CTX ctx;

using Digest = std::array<uint8_t, 32>;

constexpr std::optional<uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return uint8_t(c - '0');
  if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
  return std::nullopt;
}

// 64 hexadecimal digits as 32 bytes; nothing for any other text.
constexpr std::optional<Digest> parse_digest(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  Digest digest{};
  for (size_t i = 0; i < digest.size(); ++i) {
    const auto high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
    if (!high || !low) return std::nullopt;
    digest[i] = uint8_t(*high << 4 | *low);
  }
  return digest;
}

// The build's check values; a build with a malformed setting does not compile.
constexpr Digest kBuiltUserDigest = *parse_digest(TOVREK_USER_DIGEST);
constexpr Digest kBuiltPassDigest = *parse_digest(TOVREK_PASS_DIGEST);

// SHA-256 applied twice to the valid user name, six times to the valid
// password: the PC's boot settings of the same names where it has them, else
// the build's. A boot setting that is no digest matches no login.
std::optional<Digest> user_hash_2_x_sha256 = kBuiltUserDigest;
std::optional<Digest> pass_hash_5_x_sha256 = kBuiltPassDigest;

std::optional<Digest> check_value(std::string_view name, const Digest& built) {
  const std::optional<std::string> setting = pc::boot_setting(name);
  return setting ? parse_digest(*setting) : built;
}

void load_check_values() {
  user_hash_2_x_sha256 = check_value(login::kUserSetting, kBuiltUserDigest);
  pass_hash_5_x_sha256 = check_value(login::kPassSetting, kBuiltPassDigest);
}

constexpr std::string_view kTitle = "                            Tovrek PNG Image Viewer";
constexpr std::string_view kSubtitle =
    "               The best way to view extendet (encrypted) PNG files";
constexpr std::string_view kNotice = "                           Login required to decrypt";
constexpr std::string_view kLoginTitle = "     ----==== Login ====----";
constexpr std::string_view kUserPrompt = "User: ";
constexpr std::string_view kPassPrompt = "Pass: ";
// The image file's name, its terminating NUL included.
const String FileName(std::string_view("a:\\kwem\\flag_M7c.png", 21));
static_assert(kTitle.size() == 51 && kSubtitle.size() == 66 && kNotice.size() == 52);

constexpr uint8_t kBlack = 0;
constexpr uint8_t kRed = 4;
constexpr uint8_t kWhite = 15;
constexpr uint16_t kVesaMode = pc::vesa_mode::kNumber;

void write_line(std::string_view text) {
  rt::write(text);
  rt::line_end();
}

bool equals_digest(const uint8_t* check, const std::optional<Digest>& expected) {
  if (!expected) return false;
  for (int i = 0; i <= 31; ++i) {
    if (check[i] != (*expected)[i]) return false;
  }
  return true;
}

void overwrite_with_hashes(String& text) {
  for (size_t i = 0; i < text.size(); ++i) text[i] = '#';
}

// The bytes 00h..1Fh: what the key buffer holds once the key is spent.
void fill_hash_pattern() {
  for (int i = 0; i <= 31; ++i) hash[i] = uint8_t(i);
}

// Runs on every way out of the program, a run-time error included: the
// timer goes back to the standard 18.2 Hz.
void restore_standard_timer_rate() {
  pc::port_out(pc::ports::kPitControl, 0x36);  // channel 0, low then high byte, square wave
  pc::port_out(pc::ports::kPitChannel0, 0);
  pc::port_out(pc::ports::kPitChannel0, 0);
}

// H(data): one fresh start of the one context. `out` may be `data`.
void H(uint8_t* data, size_t length, std::array<uint8_t, 32>& out) {
  sha256::sha256_init(&ctx);
  sha256::sha256_update(&ctx, sha256::byte_ptr(data), int16_t(length));
  sha256::sha256_final(&ctx, sha256::byte_ptr(out.data()));
}

// uCheck = H(H(user)), hash = H(pass), the key; pCheck = H applied five times
// to the key.
void derive_check_values() {
  H(user.chars.data(), user.size(), hash);
  H(hash.data(), hash.size(), uCheck);
  H(pass.chars.data(), pass.size(), hash);
  H(hash.data(), hash.size(), pCheck);
  for (int i = 1; i <= 4; ++i) H(pCheck.data(), pCheck.size(), pCheck);
}

// Spends every secret the program may still hold. After a normal run they
// are spent already; a run cut short (a run-time error, a guest fault, the
// front ending it, a signal) leaves the typed line, the key material or the
// key schedule behind. Runs from a signal handler too: memory writes only.
void wipe_secrets() {
  keyboard::wipe_line();
  overwrite_with_hashes(pass);
  overwrite_with_hashes(user);
  fill_hash_pattern();
  xtypes::secure_wipe(uCheck);
  xtypes::secure_wipe(pCheck);
  xtypes::secure_wipe(ctx);
  aes::clearKeys();
  xtypes::secure_wipe(aes::state);
}

void init_modules() {
  pic::init();
  tools::init();
  xcrt::init();
  uint32::init();
  aes_tabs::init();
  aes::init();
  memman::init();
  vesa::init();
  xdos::init();
  zlib::init();
  png::init();
  sha256::init();
  keyboard::init();
  clock::init();
}

void wait_for_key() {
  pc::Regs r;
  r.ax = 0x0000;
  pc::intr(pc::vectors::kKeyboardService, r);
}

void draw_login_box() {
  xcrt::SetColor(kWhite, kRed);
  rt::window(1, 1, 80, 50);
  xcrt::BOX(21, 21, 58, 30, true, ' ');
  rt::window(23, 23, 56, 28);
  write_line(kLoginTitle);
  rt::line_end();
  rt::write(kUserPrompt);
}

void read_login() {
  keyboard::GetString(user);
  rt::line_end();
  rt::write(kPassPrompt);
  pic::redirect_all_int();
  keyboard::GetPassword(pass);
  pic::restore_all_int();
  xtypes::wipe_stack();  // the handler's frames held the password's scan codes
}

// The key goes to the encrypted viewer only after a valid login; either way
// the key buffer holds the spent pattern afterwards.
void show_image(bool valid) {
  rt::OutputEcho echo;  // the viewers' messages also reach the user's terminal
  if (valid) {
    png::read_extended_png(FileName, hash.data());
    fill_hash_pattern();
  } else {
    fill_hash_pattern();
    png::read_png(FileName);
  }
}

}  // namespace

// The typed texts become '#'s, and the check values
// and the context are wiped once compared: they are key material.
bool evaluate_login() {
  derive_check_values();
  overwrite_with_hashes(pass);
  overwrite_with_hashes(user);
  const bool valid = checkUser(uCheck.data()) && checkPass(pCheck.data());
  xtypes::secure_wipe(uCheck);
  xtypes::secure_wipe(pCheck);
  xtypes::secure_wipe(ctx);
  return valid;
}

bool checkUser(const uint8_t* check) { return equals_digest(check, user_hash_2_x_sha256); }
bool checkPass(const uint8_t* check) { return equals_digest(check, pass_hash_5_x_sha256); }

void Header() {
  xcrt::init_screen();
  xcrt::SetColor(kWhite, kBlack);
  rt::clear();
  rt::window(1, 1, 80, 50);
  rt::clear();
  xcrt::SetColor(kWhite, kRed);
  // The cursor stands at (1, 1) of an 80-column window: the box's positioning
  // is ignored and its 80-character rows flow one per screen line.
  xcrt::BOX(0, 0, 79, 8, true, ' ');
  rt::window(2, 2, 78, 7);
  rt::line_end();
  write_line(kTitle);
  write_line(kSubtitle);
  rt::line_end();
  write_line(kNotice);
  rt::window(1, 10, 80, 50);
}

void main_program() {
  user = String();
  pass = String();
  hash = {};
  uCheck = {};
  pCheck = {};
  rt::at_exit(restore_standard_timer_rate);
  rt::at_wipe(wipe_secrets);
  init_modules();
  load_check_values();

  Header();
  xcrt::SetColor(kWhite, kBlack);
  if (!zlib::is_zlib_installed()) return;
  memman::StartMemManager();
  pic::save_all_int();
  clock::init_clock();
  draw_login_box();
  read_login();
  clock::exit_clock();
  rt::delay_ms(1);
  show_image(evaluate_login());
  xtypes::wipe_stack();  // the hash schedule and the cipher left key words there
  wait_for_key();
  xcrt::init_screen();
  vesa::InitVESAModus(kVesaMode);  // clears the video memory: the image is gone
  memman::StopMemManager();
  Header();
}

}  // namespace kwem
