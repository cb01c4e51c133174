// tovrek-seal: makes the extended (encrypted) form of a PNG file for the
// viewer, and lists the chunks of such a file.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extended_png.h"
#include "file_io.h"
#include "inspect.h"
#include "password.h"
#include "rgba_image.h"
#include "seal_error.h"

namespace {

constexpr std::string_view kUsage =
    "usage: tovrek-seal [--decoy FILE] [--password-file FILE | --password-stdin] INPUT OUTPUT\n"
    "       tovrek-seal --inspect FILE\n"
    "\n"
    "Writes OUTPUT, the extended form of the PNG picture INPUT: its image data\n"
    "encrypted for the viewer under the password, which is asked for twice on the\n"
    "terminal unless --password-file (its first line) or --password-stdin is given.\n"
    "  --decoy FILE     a picture of the same size, shown after a wrong login\n"
    "  --inspect FILE   list the chunks of FILE and what image data it holds\n";

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

struct Options {
  bool help = false;
  std::optional<std::filesystem::path> inspect;
  std::optional<std::filesystem::path> decoy;
  seal::PasswordSource password_source = seal::PasswordSource::Terminal;
  std::filesystem::path password_file;
  std::vector<std::filesystem::path> files;
};

class UsageError : public seal::SealError {
 public:
  using seal::SealError::SealError;
};

void set_password_source(Options& options, seal::PasswordSource source) {
  if (options.password_source != seal::PasswordSource::Terminal) {
    throw UsageError("give --password-file or --password-stdin, not both");
  }
  options.password_source = source;
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&]() -> std::filesystem::path {
      if (i + 1 == argc) {
        throw UsageError(std::string(arg) + " needs a file name");
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
    if (arg == "--inspect") {
      options.inspect = value();
    } else if (arg == "--decoy") {
      options.decoy = value();
    } else if (arg == "--password-file") {
      set_password_source(options, seal::PasswordSource::File);
      options.password_file = value();
    } else if (arg == "--password-stdin") {
      set_password_source(options, seal::PasswordSource::Stdin);
    } else if (arg == "--password" || arg.starts_with("--password=")) {
      throw UsageError(
          "the password is never taken from the command line; use "
          "--password-file FILE or --password-stdin, or type it when asked");
    } else if (arg.starts_with("-") && arg != "-") {
      throw UsageError("unknown option " + std::string(arg));
    } else {
      options.files.emplace_back(arg);
    }
  }
  const bool inspecting = options.inspect.has_value();
  if (inspecting && (!options.files.empty() || options.decoy ||
                     options.password_source != seal::PasswordSource::Terminal)) {
    throw UsageError("--inspect takes one file and no other arguments");
  }
  if (!inspecting && options.files.size() != 2) {
    throw UsageError("give one INPUT and one OUTPUT file");
  }
  return options;
}

seal::RgbaImage read_picture(const std::filesystem::path& path) {
  return seal::decode_png(seal::read_file(path), path.string());
}

void seal_picture(const Options& options) {
  const std::filesystem::path& input = options.files[0];
  const std::filesystem::path& output = options.files[1];
  const seal::RgbaImage secret = read_picture(input);
  std::optional<seal::RgbaImage> decoy;
  if (options.decoy) {
    decoy = read_picture(*options.decoy);
    if (decoy->width != secret.width || decoy->height != secret.height) {
      throw seal::SealError("the decoy " + options.decoy->string() + " is " +
                            std::to_string(decoy->width) + "x" + std::to_string(decoy->height) +
                            ", the picture " + std::to_string(secret.width) + "x" +
                            std::to_string(secret.height) + "; they must be the same size");
    }
  }
  const seal::Secret key_material = [&] {
    const seal::Secret typed =
        seal::keyboard_bytes(seal::read_password(options.password_source, options.password_file));
    return seal::key_material(typed);
  }();
  seal::write_file_atomically(output,
                              seal::extended_png(secret, decoy ? &*decoy : nullptr, key_material));
  std::cout << "tovrek-seal: wrote " << output.string() << " (" << secret.width << "x"
            << secret.height << (decoy ? ", with a decoy" : ", without a decoy") << ")\n";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse(argc, argv);
    if (options.help) {
      std::cout << kUsage;
      return 0;
    }
    if (options.inspect) {
      return seal::inspect(*options.inspect, std::cout) ? 0 : kFailure;
    }
    seal_picture(options);
    return 0;
  } catch (const UsageError& error) {
    std::cerr << "tovrek-seal: " << error.what() << "\n\n" << kUsage;
    return kUsageError;
  } catch (const seal::SealError& error) {
    std::cerr << "tovrek-seal: " << error.what() << "\n";
    return kFailure;
  } catch (const std::exception& error) {
    std::cerr << "tovrek-seal: " << error.what() << "\n";
    return kFailure;
  }
}
