// tovrek-seal: makes the extended (encrypted) form of a PNG file for the
// viewer, and lists the chunks of such a file.
#include <openssl/crypto.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/arguments.h"
#include "common/output_file.h"
#include "common/password.h"
#include "common/tool_main.h"
#include "extended_png.h"
#include "file_io.h"
#include "inspect.h"
#include "login/login_file.h"
#include "picture_prep.h"
#include "rgba_image.h"
#include "seal_error.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kName = "tovrek-seal";

constexpr std::string_view kUsage =
    "usage: tovrek-seal [OPTIONS] INPUT OUTPUT\n"
    "       tovrek-seal --inspect FILE\n"
    "\n"
    "Writes OUTPUT, the extended form of the PNG picture INPUT: its image data\n"
    "encrypted for the viewer under the password, which is asked for twice on the\n"
    "terminal unless --password-file (its first line) or --password-stdin is given.\n"
    "INPUT or OUTPUT - is standard input or output. OUTPUT appears whole or not at\n"
    "all; it is never one of the inputs and never anything but a regular file.\n"
    "  --decoy FILE          a picture of the same size, shown after a wrong login\n"
    "  --password-file FILE  the password is the first line of FILE\n"
    "  --password-stdin      the password is the first line of standard input\n"
    "  --login FILE          refuse a password that the login file FILE (made by\n"
    "                        tovrek-digest --output) does not accept\n"
    "  --background COLOUR   what transparent pixels are composited onto: #RRGGBB,\n"
    "                        black or white (default black)\n"
    "  --fit                 scale a picture larger than the screen (1280x1024) down\n"
    "                        to fit it, keeping its proportions\n"
    "  --force               replace an existing OUTPUT\n"
    "  --inspect FILE        list the chunks of FILE and what image data it holds\n"
    "  --version             the version\n"
    "Options take their value as --option VALUE or --option=VALUE.\n";

// Passwords shorter than this get a warning: they are found by trying.
constexpr size_t kShortPassword = 8;

enum class PasswordSource { Terminal, File, Stdin };

// What a sealing run needs, filled in by sealing_options. password_file is set exactly when the
// source is File, which read_password relies on when it dereferences it.
struct Options {
  fs::path input, output;
  std::optional<fs::path> decoy, password_file, login;
  PasswordSource password_source = PasswordSource::Terminal;
  seal::Rgb background;
  bool fit = false;
  bool force = false;
};

// Both helpers write to standard error, because standard output may be carrying the sealed
// picture.
void warn(const std::string& text) { std::cerr << kName << ": warning: " << text << '\n'; }
void note(const std::string& text) { std::cerr << kName << ": " << text << '\n'; }

std::string size_text(const seal::RgbaImage& image) {
  return std::to_string(image.width) + "x" + std::to_string(image.height);
}

// Standard input can feed one thing only.
void check_standard_input(const Options& options) {
  // Counts the readers of standard input: INPUT given as - together with --password-stdin makes
  // two and is refused. Options that were not given enter the list as null pointers.
  int readers = options.password_source == PasswordSource::Stdin ? 1 : 0;
  for (const auto* path : {&options.input, options.decoy ? &*options.decoy : nullptr,
                           options.password_file ? &*options.password_file : nullptr}) {
    if (path != nullptr && tool::is_standard_stream(*path)) ++readers;
  }
  if (readers > 1) throw tool::UsageError("standard input can be only one of the inputs");
}

Options sealing_options(const tool::Arguments& arguments) {
  if (arguments.positional.size() != 2)
    throw tool::UsageError("give one INPUT and one OUTPUT file");
  Options options;
  options.input = arguments.positional[0];
  options.output = arguments.positional[1];
  if (auto decoy = arguments.value("--decoy")) options.decoy = *decoy;
  if (auto login = arguments.value("--login")) options.login = *login;
  if (auto file = arguments.value("--password-file")) {
    options.password_file = *file;
    options.password_source = PasswordSource::File;
  }
  if (arguments.has("--password-stdin")) {
    // Relies on --password-file having been handled above; a later option would otherwise silently
    // replace the earlier source.
    if (options.password_file) {
      throw tool::UsageError("give --password-file or --password-stdin, not both");
    }
    options.password_source = PasswordSource::Stdin;
  }
  if (auto colour = arguments.value("--background")) {
    const auto parsed = seal::parse_colour(*colour);
    if (!parsed) {
      throw tool::UsageError("--background needs #RRGGBB, black or white, got '" + *colour + "'");
    }
    options.background = *parsed;
  }
  options.fit = arguments.has("--fit");
  options.force = arguments.has("--force");
  // Has to follow the options above, since it looks at the finished paths and the password source.
  check_standard_input(options);
  // The picture is binary data, so - is accepted as OUTPUT when standard output is a pipe or a
  // file but not when it is a terminal.
  if (tool::is_standard_stream(options.output) && isatty(STDOUT_FILENO) == 1) {
    throw tool::UsageError("will not write the sealed picture to a terminal");
  }
  return options;
}

// The terminal is opened just when neither other source was chosen. Typing is hidden there, so the
// password is asked for twice to catch a slip.
tool::Secret read_password(const Options& options) {
  switch (options.password_source) {
    case PasswordSource::File:
      return tool::read_first_line(*options.password_file, "the password file");
    case PasswordSource::Stdin:
      return tool::read_secret_line(STDIN_FILENO, "standard input");
    case PasswordSource::Terminal:
      break;
  }
  tool::QuietTerminal terminal("use --password-file FILE or --password-stdin");
  return terminal.ask_twice("Password: ", "Password again: ");
}

// The typed bytes of the password, refused when the login would not accept
// them; the warnings that concern the password.
tool::Secret checked_password(const Options& options) {
  std::optional<login::CheckValues> login_values;
  // Read before the password is asked for, so an unusable login file is reported before anyone
  // types.
  if (options.login) login_values = login::read_login_file(*options.login);
  // The hashes are taken over the typed bytes, not the raw input. tovrek-digest converts in the
  // same way, which is what makes the two digests comparable.
  tool::Secret typed = tool::typed_bytes(read_password(options), "password");
  if (typed.empty()) throw seal::SealError("the password is empty");
  if (login_values) {
    const std::string check = tool::hex(tool::sha256_chain(typed, login::kPassHashRounds));
    // Compares the digests as hex text, in a time that does not depend on where they differ. The
    // length comes from the fresh digest, so the stored one has to be at least as long.
    if (CRYPTO_memcmp(check.data(), login_values->pass_digest.data(), check.size()) != 0) {
      throw seal::SealError("the password is not the one the login file " +
                            options.login->string() +
                            " accepts: the viewer would show the decoy; nothing was written");
    }
  } else {
    note("without --login the password cannot be checked against the viewer's login");
  }
  // Counts typed bytes: seven give the warning, eight do not. It is a warning only, and sealing
  // goes on.
  if (typed.size() < kShortPassword) {
    warn("the password is shorter than " + std::to_string(kShortPassword) +
         " characters: it is found quickly by trying");
  }
  return typed;
}

// The picture as the viewer will show it: alpha composited, and scaled
// down to the screen with --fit.
seal::RgbaImage prepared_picture(const fs::path& path, const Options& options) {
  seal::RgbaImage image = seal::decode_png(seal::read_file(path), path.string());
  // Changes the picture in place and tells whether there was anything to composite. It comes
  // before the scaling, so that the scaler works on pixels already blended with the background.
  if (seal::composite_onto(image, options.background)) {
    warn(path.string() +
         " has transparent pixels: the viewer shows no alpha, so they are composited onto the "
         "background colour (--background)");
  }
  if (seal::larger_than_screen(image)) {
    if (options.fit) {
      seal::RgbaImage fitted = seal::fit_to_screen(image);
      note("scaled " + path.string() + " from " + size_text(image) + " down to " +
           size_text(fitted) + " to fit the screen");
      return fitted;
    }
    // The picture is kept at its full size here; the cropping is left to the viewer.
    warn(path.string() + " is " + size_text(image) + ": the viewer shows its top-left " +
         std::to_string(seal::kScreenWidth) + "x" + std::to_string(seal::kScreenHeight) +
         " part (--fit scales it down)");
  }
  return image;
}

// Does the cheap checks first, then prepares the pictures, then asks for the password, and writes
// last. An error in an earlier step therefore ends the run before the password is asked for or the
// output is written.
void seal_picture(const Options& options) {
  // Collects the files that will be read, so that check_output can refuse an OUTPUT that is one of
  // them.
  std::vector<fs::path> inputs = {options.input};
  for (const auto& path : {options.decoy, options.password_file, options.login}) {
    if (path) inputs.push_back(*path);
  }
  tool::check_output(options.output, options.force, inputs);
  const seal::RgbaImage secret = prepared_picture(options.input, options);
  std::optional<seal::RgbaImage> decoy;
  if (options.decoy) {
    decoy = prepared_picture(*options.decoy, options);
    // The sizes are compared after preparation, because both pictures share one image header. With
    // --fit, a secret of 2560x2048 and a decoy of 1280x1024 therefore go together: the first is
    // scaled down to the size of the second.
    if (decoy->width != secret.width || decoy->height != secret.height) {
      throw seal::SealError("the decoy " + options.decoy->string() + " is " + size_text(*decoy) +
                            ", the picture " + size_text(secret) + "; they must be the same size");
    }
    // Compares prepared pixels, so two files that differ just in how they are stored still count
    // as the same picture.
    if (decoy->pixels == secret.pixels) {
      warn("the decoy is the same picture as the secret: a wrong login shows it too");
    }
  } else {
    warn("no --decoy: a wrong login shows a black screen");
  }
  // One round of SHA-256 gives the 32 bytes that encrypt_lines insists on: half for the
  // initialisation vector, half for the key.
  const tool::Secret key_material = tool::sha256_chain(checked_password(options), 1);
  // The file is built completely in memory before write_output is called, so a failed encryption
  // leaves the output untouched.
  tool::write_output(options.output,
                     seal::extended_png(secret, decoy ? &*decoy : nullptr, key_material),
                     tool::default_file_mode(), options.force);
  note("wrote " + options.output.string() + " (" + size_text(secret) +
       (decoy ? ", with a decoy" : ", without a decoy") + ")");
}

int run(int argc, char** argv) {
  // The first list names options that take a value, the second plain flags. --password is listed
  // although it is always refused, so that its use gets the explanation below.
  const tool::Arguments arguments = tool::split_arguments(
      argc, argv,
      {{"--decoy", "--password-file", "--login", "--background", "--inspect", "--password"},
       {"--password-stdin", "--fit", "--force", "--help", "-h", "--version"}});
  if (tool::answered_help_or_version(arguments, kName, kUsage)) return 0;
  if (arguments.value("--password")) {
    throw tool::UsageError(
        "the password is never taken from the command line; use "
        "--password-file FILE or --password-stdin, or type it when asked");
  }
  if (const auto inspected = arguments.value("--inspect")) {
    // One value in total means that --inspect is the sole option with a value; a flag or a
    // positional argument is turned down as well.
    if (arguments.values.size() != 1 || !arguments.flags.empty() || !arguments.positional.empty()) {
      throw tool::UsageError("--inspect takes one file and no other arguments");
    }
    // The report is already printed by then; an unsound file shows in the exit status, so scripts
    // can test for it.
    return seal::inspect(*inspected, std::cout) ? 0 : tool::kFailureExitCode;
  }
  seal_picture(sealing_options(arguments));
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return tool::tool_main(kName, kUsage, run, argc, argv); }
