// tovrek-seal's reading of its input pictures (decoded, then sealed as it
// would seal them) and its --inspect listing, on arbitrary bytes. A bad file
// must end in the tool's own error; --inspect must print no control
// character a terminal would act on.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "check.h"
#include "extended_png.h"
#include "inspect.h"
#include "photo.h"
#include "scratch_folder.h"
#include "seal_error.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxSealedBytes = 4u << 20;
// tovrek-seal reads up to 200 megapixels, and some loaders (GIF's) hold a
// whole frame of the size the header claims: a 26-byte file may take 800 MB.
// Within the fuzzing memory limit (512 MB) the harness reads less.
constexpr uint64_t kMaxReadPixels = 16'000'000;

// A file of this process that each run overwrites.
class ScratchFile {
 public:
  ScratchFile() : folder_("tovrek-fuzz-seal"), path_(folder_.path() / "input.png") {}

  const fs::path& put(const uint8_t* data, size_t size) const {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size))
      fuzz::fail("cannot write the scratch file");
    ::close(fd);
    return path_;
  }

 private:
  fuzz::ScratchFolder folder_;
  fs::path path_;
};

void read_and_seal(std::span<const uint8_t> file) {
  seal::RgbaImage image;
  try {
    image = seal::read_photo(file, "input.png", seal::Box{1280, 1024}, kMaxReadPixels).image;
  } catch (const seal::SealError&) {
    return;
  }
  fuzz::check(image.width > 0 && image.height > 0 &&
                  image.pixels.size() == size_t(image.width) * image.height * 4,
              "a decoded picture's pixels do not match its size");
  // Sealing costs time in proportion to the picture; large ones are read only.
  if (image.pixels.size() > kMaxSealedBytes) return;
  const seal::Secret key_material = seal::Secret::zeros(32);
  seal::extended_png(image, &image, key_material);
}

void inspect(const fs::path& path) {
  std::ostringstream listing;
  seal::inspect(path, listing);
  for (unsigned char c : listing.str()) {
    if ((c < 0x20 && c != '\n') || c == 0x7F) {
      fuzz::fail("--inspect prints the control character " + std::to_string(int(c)));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchFile scratch;
  read_and_seal({data, size});
  inspect(scratch.put(data, size));
  return 0;
}
