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
#include "keymap/quote.h"
#include "login/login_file.h"
#include "picture_prep.h"
#include "photo.h"
#include "seal_error.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kName = "tovrek-seal";

// The one list of tovrek-seal's options: the parser, --help, and through a
// test the README and the manual page follow it.
constexpr tool::OptionSpec kOptions[] = {
    {"--decoy", "FILE", "a picture shown after a wrong login, fitted to the screen on its own; "
                        "it must come out the same size as the secret picture"},
    {"--password-file", "FILE", "the password is the first line of FILE"},
    {"--password-stdin", "", "the password is the first line of standard input"},
    {"--login", "FILE", "refuse a password that the login file FILE (made by tovrek-digest "
                        "--output) does not accept"},
    {"--background", "COLOUR", "what transparent pixels are composited onto: #RRGGBB, black or "
                               "white (default black)"},
    {"--no-fit", "", "keep a picture larger than the screen (1280x1024) whole instead of "
                     "scaling it down to fit; the viewer then shows its top-left part"},
    {"--fit", "", "scale a picture larger than the screen down to fit it, keeping its "
                  "proportions (the default; kept for older scripts)"},
    {"--force", "", "replace an existing OUTPUT"},
    {"--inspect", "FILE", "list the chunks of FILE and what image data it holds"},
    {"--help", "", "this help"},
    {"--version", "", "the version"},
    {"-h", "", ""},
    {"--password", "VALUE", ""},  // refused with advice: a password is never an argument
};

const std::string kUsage = std::string(
    "usage: tovrek-seal [OPTIONS] INPUT OUTPUT\n"
    "       tovrek-seal --inspect FILE\n"
    "\n"
    "Writes OUTPUT, the extended form of the picture INPUT (JPEG, PNG, WebP, HEIC,\n"
    "AVIF, TIFF, GIF, JPEG XL): its image data encrypted for the viewer under the\n"
    "password, which is asked for twice on the terminal unless --password-file (its\n"
    "first line) or --password-stdin is given. The picture is turned upright by its\n"
    "orientation tag, converted to sRGB, and scaled down to fit the screen.\n"
    "INPUT or OUTPUT - is standard input or output. OUTPUT appears whole or not at\n"
    "all; it is never one of the inputs and never anything but a regular file.\n") +
                            tool::option_list(kOptions) +
                            "Options take their value as --option VALUE or --option=VALUE.\n";

enum class PasswordSource { Terminal, File, Stdin };

struct Options {
  fs::path input, output;
  std::optional<fs::path> decoy, password_file, login;
  PasswordSource password_source = PasswordSource::Terminal;
  std::optional<seal::Rgb> background;  // as given; black otherwise
  bool fit = true;
  bool force = false;
};

// Both helpers write to standard error, because standard output may be carrying the sealed
// picture.
void warn(const std::string& text) { std::cerr << kName << ": warning: " << text << '\n'; }
void note(const std::string& text) { std::cerr << kName << ": " << text << '\n'; }

std::string size_text(seal::Box size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string size_text(const seal::RgbaImage& image) {
  return size_text(seal::Box{image.width, image.height});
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
    if (options.password_file) {
      throw tool::UsageError("give --password-file or --password-stdin, not both");
    }
    options.password_source = PasswordSource::Stdin;
  }
  if (auto colour = arguments.value("--background")) {
    const auto parsed = seal::parse_colour(*colour);
    if (!parsed) {
      throw tool::UsageError("--background needs #RRGGBB, black or white, got '" +
                             keymap::quoted(*colour) + "'");
    }
    options.background = *parsed;
  }
  if (arguments.has("--fit") && arguments.has("--no-fit")) {
    throw tool::UsageError("give --fit or --no-fit, not both");
  }
  options.fit = !arguments.has("--no-fit");
  options.force = arguments.has("--force");
  check_standard_input(options);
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
  if (options.login) login_values = login::read_login_file(*options.login);
  tool::Secret typed = tool::typed_bytes(read_password(options), "password");
  if (typed.empty()) throw seal::SealError("the password is empty");
  if (login_values) {
    const std::string check = tool::hex(tool::sha256_chain(typed, login::kPassHashRounds));
    if (CRYPTO_memcmp(check.data(), login_values->pass_digest.data(), check.size()) != 0) {
      throw seal::SealError("the password is not the one the login file " +
                            keymap::quoted(options.login->string()) +
                            " accepts: the viewer would show the decoy; nothing was written");
    }
  } else {
    note("without --login the password cannot be checked against the viewer's login");
  }
  tool::warn_if_short(kName, typed);
  return typed;
}

// The picture as the viewer will show it: upright, in sRGB, scaled down to
// the screen unless --no-fit, alpha composited.
seal::RgbaImage prepared_picture(const fs::path& path, const Options& options) {
  const std::string name = keymap::quoted(path.string());
  std::optional<seal::Box> fit;
  if (options.fit) fit = seal::Box{seal::kScreenWidth, seal::kScreenHeight};
  seal::Photo photo = seal::read_photo(seal::read_file(path), name, fit);
  seal::RgbaImage& image = photo.image;
  if (image.width > seal::kMaxWidth) {
    throw seal::SealError(name + " is " + std::to_string(image.width) +
                          " pixels wide; the viewer shows at most " +
                          std::to_string(seal::kMaxWidth) + " (without --no-fit it is scaled "
                          "down to the screen)");
  }
  // Only the default background needs saying: one the user chose is
  // what they asked for.
  if (seal::composite_onto(image, options.background.value_or(seal::Rgb{})) &&
      !options.background) {
    warn(name +
         " has transparent pixels: the viewer shows no alpha, so they are composited onto the "
         "background colour (--background)");
  }
  const seal::Box shown{image.width, image.height};
  if (shown.width != photo.upright.width || shown.height != photo.upright.height) {
    note("scaled " + name + " from " + size_text(photo.upright) + " down to " + size_text(shown) +
         " to fit the screen (--no-fit keeps it whole)");
  } else if (seal::larger_than_screen(image)) {
    warn(name + " is " + size_text(shown) + ": the viewer shows its top-left " +
         std::to_string(seal::kScreenWidth) + "x" + std::to_string(seal::kScreenHeight) +
         " part (without --no-fit it is scaled down to fit)");
  }
  return std::move(photo.image);
}

void seal_picture(const Options& options) {
  std::vector<fs::path> inputs = {options.input};
  for (const auto& path : {options.decoy, options.password_file, options.login}) {
    if (path) inputs.push_back(*path);
  }
  tool::check_output(options.output, options.force, inputs);
  const seal::RgbaImage secret = prepared_picture(options.input, options);
  std::optional<seal::RgbaImage> decoy;
  if (options.decoy) {
    decoy = prepared_picture(*options.decoy, options);
    if (decoy->width != secret.width || decoy->height != secret.height) {
      throw seal::SealError("the decoy " + keymap::quoted(options.decoy->string()) + " is " +
                            size_text(*decoy) +
                            ", the picture " + size_text(secret) + "; they must be the same size");
    }
    if (decoy->pixels == secret.pixels) {
      warn("the decoy is the same picture as the secret: a wrong login shows it too");
    }
  } else {
    warn("no --decoy: a wrong login shows a black screen");
  }
  const tool::Secret key_material = tool::sha256_chain(checked_password(options), 1);
  tool::write_output(options.output,
                     seal::extended_png(secret, decoy ? &*decoy : nullptr, key_material),
                     tool::default_file_mode(), options.force);
  note("wrote " + keymap::quoted(options.output.string()) + " (" + size_text(secret) +
       (decoy ? ", with a decoy" : ", without a decoy") + ")");
}

int run(int argc, char** argv) {
  const tool::Arguments arguments = tool::split_arguments(argc, argv, kOptions);
  if (tool::answered_help_or_version(arguments, kName, kUsage)) return 0;
  if (arguments.value("--password")) {
    throw tool::UsageError(
        "the password is never taken from the command line; use "
        "--password-file FILE or --password-stdin, or type it when asked");
  }
  if (const auto inspected = arguments.value("--inspect")) {
    if (arguments.values.size() != 1 || !arguments.flags.empty() || !arguments.positional.empty()) {
      throw tool::UsageError("--inspect takes one file and no other arguments");
    }
    return seal::inspect(*inspected, std::cout) ? 0 : tool::kFailureExitCode;
  }
  seal_picture(sealing_options(arguments));
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return tool::tool_main(kName, kUsage, run, argc, argv); }
