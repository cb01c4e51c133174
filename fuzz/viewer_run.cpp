/*
 * Boots the program in this process once per input: the picture goes onto a folder that serves as
 * the drive, a key script types the login and asks for a shot, and the shot's callback compares
 * the screen with the reference while the run is still going. The drive and the scripts are built
 * at first use and shared by later runs, so each run must replace the picture before it boots. How
 * the run ended, and whether the shot came at all, is checked afterwards.
 */
#include "viewer_run.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "app/boot.h"
#include "check.h"
#include "scratch_folder.h"

namespace fuzz {

namespace {

namespace fs = std::filesystem;

using Digest = std::array<uint8_t, 32>;

Digest sha256(std::span<const uint8_t> bytes) {
  Digest digest;
  SHA256(bytes.data(), bytes.size(), digest.data());
  return digest;
}

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string hex(const Digest& digest) {
  std::string text;
  for (uint8_t b : digest) {
    // High half first: 0xA5 becomes "a5".
    text += "0123456789abcdef"[b >> 4];
    text += "0123456789abcdef"[b & 15];
  }
  return text;
}

// SHA-256 applied `times` times, in lower-case hexadecimal.
std::string chained_sha256(std::string_view text, int times) {
  Digest digest = sha256(bytes_of(text));
  // Starts at 1 because the text's own hash is the first round; later rounds hash the 32 raw
  // bytes, not their hexadecimal form.
  for (int i = 1; i < times; ++i) digest = sha256(digest);
  return hex(digest);
}

std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The build's login settings must accept the demo login, or the valid-login
// harness would quietly test the plain viewer.
void require_demo_login() {
  // The name is hashed twice and the password six times. The file key is the password hashed once,
  // so it is not the digest compared here.
  if (chained_sha256(TOVREK_DEMO_USER, 2) != lower(TOVREK_USER_DIGEST) ||
      chained_sha256(TOVREK_DEMO_PASSWORD, 6) != lower(TOVREK_PASS_DIGEST)) {
    fail("this build's login digests do not accept the demo login the harness types");
  }
}

// A drive A: of this process; each run puts its picture there.
class PictureDrive {
 public:
  PictureDrive() : root_("tovrek-fuzz-drive") {
    fs::create_directory(root_.path() / app::kImageFolder);
    picture_ = root_.path() / app::kImageFolder / app::kImageName;
  }

  void put(std::span<const uint8_t> file) const {
    // Cut to its new length only after the write: a file truncated to zero
    // and written again is flushed to disk on close.
    int fd = ::open(picture_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot write the picture on the drive");
    size_t done = 0;
    // pwrite may take fewer bytes than asked, so each turn goes on from `done`. An empty file
    // skips the loop and is left to ftruncate.
    while (done < file.size()) {
      ssize_t n = ::pwrite(fd, file.data() + done, file.size() - done, off_t(done));
      if (n <= 0) fail("cannot write the picture on the drive");
      done += size_t(n);
    }
    // Without this a 100-byte picture written over one of 300 would keep 200 bytes of the earlier
    // run.
    if (::ftruncate(fd, off_t(file.size())) != 0) fail("cannot write the picture on the drive");
    ::close(fd);
  }
  const fs::path& root() const { return root_.path(); }

 private:
  ScratchFolder root_;
  fs::path picture_;
};

const PictureDrive& drive() {
  static const PictureDrive the_drive;
  return the_drive;
}

const front::KeyScript& script(Login login) {
  static const front::KeyScript wrong =
      front::parse_key_script(TOVREK_DEMO_USER "\nwrong password\n{shot picture}{Space}");
  // Both scripts are built on the first call, whichever login is asked for, so the digests are
  // checked even in a harness that types only the wrong password.
  static const front::KeyScript valid = [] {
    require_demo_login();
    return front::parse_key_script(TOVREK_DEMO_USER "\n" TOVREK_DEMO_PASSWORD
                                                    "\n{shot picture}{Space}");
  }();
  return login == Login::Valid ? valid : wrong;
}

// Needs a stride of at least the picture's line and at most `black` beyond it. Screen lines below
// the picture are not looked at.
void compare(const pc::Screen& screen, const Picture& expected) {
  check(screen.mode == pc::Screen::Mode::Graphics, "a picture libpng reads is not shown");
  const size_t stride = size_t(screen.bytes_per_line);
  const size_t shown_bytes = size_t(expected.columns) * 3;
  for (uint32_t y = 0; y < expected.lines; ++y) {
    const uint8_t* shown = screen.pixels.data() + y * stride;
    const uint8_t* want = expected.bgr.data() + y * shown_bytes;
    if (std::memcmp(shown, want, shown_bytes) != 0) {
      fail("line " + std::to_string(y) + " differs from libpng's");
    }
    static const std::array<uint8_t, kScreenWidth * 3> black{};
    // With a stride of 3840 bytes and 1000 columns, the first 3000 bytes are the picture's and the
    // other 840 must be zero.
    if (std::memcmp(shown + shown_bytes, black.data(), stride - shown_bytes) != 0) {
      fail("line " + std::to_string(y) + " has pixels right of the picture");
    }
  }
}

}  // namespace

std::array<uint8_t, 32> valid_key_material() { return sha256(bytes_of(TOVREK_DEMO_PASSWORD)); }

std::optional<Picture> shown_by_libpng(std::span<const uint8_t> file) {
  return libpng_shown(file, kScreenWidth, kScreenHeight, kMaxPixels);
}

void run_viewer(std::span<const uint8_t> file, Login login,
                const std::optional<Picture>& expected) {
  drive().put(file);
  app::BootOptions options;
  options.front = app::FrontKind::Headless;
  options.drive_a = drive().root();
  options.keys = script(login);
  // Noon on every run, so that the clock's start does not vary between inputs.
  options.cmos_seconds_of_day = 12 * 3600;
  bool shown = false;
  // Runs inside boot_and_run and refers to this call's locals. Without an expected picture it only
  // notes that the shot was taken.
  options.on_shot = [&](const std::string& name, const pc::Screen& screen) {
    if (name != "picture") return;
    shown = true;
    if (expected) compare(screen, *expected);
  };
  const pc::RunResult result = app::boot_and_run(options);
  // The viewer's message instead of a picture is a status of its own, no fault.
  if (!pc::exit_status::shows_no_fault(result.exit_code) || !result.message.empty()) {
    fail("the run ended with exit code " + std::to_string(result.exit_code) + ": " +
         result.message);
  }
  // Catches a run that ended well but never reached the shot, where nothing would have been
  // compared.
  check(shown, "the run ended before the picture was shown");
}

}  // namespace fuzz
