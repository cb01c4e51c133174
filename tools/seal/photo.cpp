#include "photo.h"

#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

#include "chunks.h"
#include "keymap/quote.h"
#include "seal_error.h"

namespace seal {

namespace {

// Deflate turns a byte into at most 1032 (a run of 258 bytes in two bits);
// a zlib stream adds a few bytes of its own.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint64_t kStreamOverhead = 1024;
// libvips's largest box side: no scaling at all.
constexpr int kUnbounded = VIPS_MAX_COORD;
constexpr int kChannels = 4;
constexpr double kOpaque = 255;

// The formats told apart by their first bytes, for messages about a file
// this libvips does not read. `package` is the Debian package that brings
// the loader; empty for formats this tool leaves to other programs.
struct Format {
  std::string_view name;
  size_t offset;
  std::string_view magic;
  std::string_view package;
};

using namespace std::string_view_literals;
constexpr std::array kFormats = {
    Format{"JPEG", 0, "\xFF\xD8\xFF"sv, "libvips42"},
    Format{"PNG", 0, "\x89PNG"sv, "libvips42"},
    Format{"GIF", 0, "GIF8"sv, "libvips42"},
    Format{"WebP", 8, "WEBP"sv, "libvips42"},
    Format{"TIFF", 0, "II*\0"sv, "libvips42"},
    Format{"TIFF", 0, "MM\0*"sv, "libvips42"},
    Format{"HEIC", 4, "ftypheic"sv, "libheif1"},
    Format{"HEIC", 4, "ftypheix"sv, "libheif1"},
    Format{"HEIF", 4, "ftypmif1"sv, "libheif1"},
    Format{"AVIF", 4, "ftypavif"sv, "libheif1"},
    Format{"JPEG XL", 0, "\xFF\x0A"sv, "libjxl0.7"},
    Format{"JPEG XL", 4, "JXL "sv, "libjxl0.7"},
    Format{"BMP", 0, "BM"sv, ""},
};

const Format* format_of(std::span<const uint8_t> file) {
  const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
  for (const Format& format : kFormats) {
    if (bytes.size() >= format.offset + format.magic.size() &&
        bytes.substr(format.offset, format.magic.size()) == format.magic) {
      return &format;
    }
  }
  return nullptr;
}

// libvips's warnings carry text from the file: they reach the terminal
// quoted.
void quoted_warning(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
  g_printerr("libvips: warning: %s\n", keymap::quoted(message == nullptr ? "" : message).c_str());
}

// Once per process: loaders that are not safe on hostile files (ImageMagick,
// PDF, SVG and the like) refused, nothing cached between pictures.
void start_vips() {
  static std::once_flag started;
  std::call_once(started, [] {
    if (VIPS_INIT("tovrek-seal") != 0) throw SealError("cannot start libvips");
    vips_block_untrusted_set(TRUE);
    vips_cache_set_max(0);
    g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                      quoted_warning, nullptr);
  });
}

// libvips's last error, first line, quoted; the error buffer cleared.
std::string vips_reason() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  text = text.substr(0, text.find('\n'));
  return keymap::quoted(text.empty() ? "libvips failed" : text);
}

// Owns one reference to a libvips image; out() takes an operation's result.
class Image {
 public:
  Image() = default;
  explicit Image(VipsImage* image) : image_(image) {}
  ~Image() {
    if (image_ != nullptr) g_object_unref(image_);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  Image(Image&& other) noexcept : image_(other.image_) { other.image_ = nullptr; }
  Image& operator=(Image&&) = delete;
  VipsImage* get() const { return image_; }
  VipsImage** out() { return &image_; }

 private:
  VipsImage* image_ = nullptr;
};

// Samples per pixel of a PNG colour type; 0 for an unknown type.
unsigned channels_of(uint8_t colour_type) {
  switch (colour_type) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 0;
  }
}

// A sealed file, a cut-off file and a PNG header that claims more pixels
// than the file's bytes can inflate to are refused before anything is
// decoded.
void check_png(std::span<const uint8_t> file, const std::string& name) {
  const ChunkList list = walk_chunks(file);
  for (const Chunk& chunk : list.chunks) {
    if (chunk.type == "EDAT") {
      throw SealError(name +
                      " is already sealed (it holds encrypted EDAT image data); seal the "
                      "original picture");
    }
  }
  // libvips reads a cut-off PNG file with a warning: it is refused here.
  if (list.chunks.empty() || list.chunks.back().type != "IEND") {
    throw SealError("cannot read " + name + ": it is damaged (" +
                    (list.problem.empty() ? std::string("no image header") : list.problem) + ")");
  }
  if (list.chunks[0].type != "IHDR" || list.chunks[0].data.size() != 13) return;
  const uint8_t* header = list.chunks[0].data.data();
  const uint64_t width = load_be32(header);
  const uint64_t height = load_be32(header + 4);
  const uint64_t bits_per_line = width * channels_of(header[9]) * header[8];
  if ((bits_per_line + 7) / 8 * height > kMaxDeflateRatio * file.size() + kStreamOverhead) {
    throw SealError(name + " claims " + std::to_string(width) + "x" + std::to_string(height) +
                    " pixels, more than its " + std::to_string(file.size()) +
                    " bytes can hold; it is damaged");
  }
}

// Refuses a file no allowed loader of this libvips reads, saying which
// format it is and where its loader comes from.
void check_readable(std::span<const uint8_t> file, const std::string& name) {
  const char* loader = vips_foreign_find_load_buffer(file.data(), file.size());
  const GType type = loader == nullptr ? 0 : g_type_from_name(loader);
  bool blocked = true;
  if (type != 0) {
    auto* operation = static_cast<VipsOperationClass*>(g_type_class_ref(type));
    blocked = (operation->flags & VIPS_OPERATION_BLOCKED) != 0;
    g_type_class_unref(operation);
  }
  vips_error_clear();
  if (!blocked) return;
  const Format* format = format_of(file);
  if (format == nullptr) {
    throw SealError(name +
                    " is not a picture tovrek-seal reads (JPEG, PNG, WebP, HEIC, AVIF, TIFF, "
                    "GIF, JPEG XL)");
  }
  if (format->package.empty()) {
    throw SealError(name + " is a " + std::string(format->name) +
                    " picture, which tovrek-seal does not read: convert it to PNG or JPEG");
  }
  throw SealError("cannot read " + name + ": this libvips has no " + std::string(format->name) +
                  " loader (Debian: install " + std::string(format->package) + ")");
}

struct Header {
  Box upright;
  bool has_profile = false;  // an embedded ICC profile
};

// What the header alone tells; a picture above the limit is refused.
Header read_header(std::span<const uint8_t> file, const std::string& name, uint64_t max_pixels) {
  const Image header(vips_image_new_from_buffer(file.data(), file.size(), "", "access",
                                                VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                                VIPS_FAIL_ON_ERROR, nullptr));
  if (header.get() == nullptr) throw SealError("cannot read " + name + ": " + vips_reason());
  const uint64_t width = uint64_t(vips_image_get_width(header.get()));
  const uint64_t height = uint64_t(vips_image_get_height(header.get()));
  if (width * height > max_pixels) {
    throw SealError(name + " is " + std::to_string(width) + "x" + std::to_string(height) +
                    " pixels (" + std::to_string(width * height / 1'000'000) +
                    " megapixels); tovrek-seal reads at most " +
                    std::to_string(max_pixels / 1'000'000) + " megapixels");
  }
  Header facts;
  facts.upright = {uint32_t(width), uint32_t(height)};
  if (vips_image_get_orientation_swap(header.get()))
    facts.upright = {facts.upright.height, facts.upright.width};
  facts.has_profile = vips_image_get_typeof(header.get(), VIPS_META_ICC_NAME) != 0;
  return facts;
}

// Upright, in sRGB, scaled into the box (shrinking on load where the format
// allows), read sequentially. An embedded ICC profile is converted to
// sRGB by naming the export profile, which libvips otherwise leaves alone;
// without one, naming it would run the picture through a transform that is
// not the identity, so the plain colourspace conversion does that part.
Image upright_srgb(std::span<const uint8_t> file, const std::string& name, Box box,
                   bool has_profile) {
  Image scaled, srgb;
  const int failed =
      has_profile
          ? vips_thumbnail_buffer(const_cast<uint8_t*>(file.data()), file.size(), scaled.out(),
                                  int(box.width), "height", int(box.height), "size", VIPS_SIZE_DOWN,
                                  "export_profile", "srgb", "fail_on", VIPS_FAIL_ON_ERROR, nullptr)
          : vips_thumbnail_buffer(const_cast<uint8_t*>(file.data()), file.size(), scaled.out(),
                                  int(box.width), "height", int(box.height), "size", VIPS_SIZE_DOWN,
                                  "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
  if (failed != 0 ||
      vips_colourspace(scaled.get(), srgb.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    throw SealError("cannot read " + name + ": " + vips_reason());
  }
  return srgb;
}

// Red, green, blue and alpha (opaque where the picture has none) in 8 bits;
// `srgb` is 8-bit already, as libvips converts to sRGB.
Image rgba8(const Image& srgb, const std::string& name) {
  VipsImage* in = srgb.get();
  if (vips_image_get_format(in) != VIPS_FORMAT_UCHAR) {
    throw SealError("cannot read " + name + ": its samples did not convert to 8 bits");
  }
  const int bands = vips_image_get_bands(in);
  Image colour, alpha, joined, rgba;
  bool failed = vips_extract_band(in, colour.out(), 0, "n", 3, nullptr) != 0;
  if (!failed && vips_image_hasalpha(in)) {
    failed = vips_extract_band(in, alpha.out(), bands - 1, nullptr) != 0 ||
             vips_bandjoin2(colour.get(), alpha.get(), joined.out(), nullptr) != 0;
  } else if (!failed) {
    failed = vips_bandjoin_const1(colour.get(), joined.out(), kOpaque, nullptr) != 0;
  }
  if (failed || vips_cast_uchar(joined.get(), rgba.out(), nullptr) != 0) {
    throw SealError("cannot read " + name + ": " + vips_reason());
  }
  return rgba;
}

RgbaImage pixels_of(const Image& rgba, const std::string& name) {
  size_t size = 0;
  void* memory = vips_image_write_to_memory(rgba.get(), &size);
  if (memory == nullptr) throw SealError("cannot read " + name + ": " + vips_reason());
  RgbaImage image;
  image.width = uint32_t(vips_image_get_width(rgba.get()));
  image.height = uint32_t(vips_image_get_height(rgba.get()));
  const auto* bytes = static_cast<const uint8_t*>(memory);
  image.pixels.assign(bytes, bytes + size);
  g_free(memory);
  if (image.pixels.size() != size_t{kChannels} * image.width * image.height) {
    throw SealError("cannot read " + name + ": unexpected pixel layout");
  }
  return image;
}

}  // namespace

Photo read_photo(std::span<const uint8_t> file, const std::string& name, std::optional<Box> fit,
                 uint64_t max_pixels) {
  start_vips();
  const Format* format = format_of(file);
  if (format != nullptr && format->name == "PNG") check_png(file, name);
  check_readable(file, name);
  Photo photo;
  const Header header = read_header(file, name, std::min(max_pixels, kMaxPixels));
  photo.upright = header.upright;
  const Box box = fit.value_or(Box{uint32_t(kUnbounded), uint32_t(kUnbounded)});
  photo.image = pixels_of(rgba8(upright_srgb(file, name, box, header.has_profile), name), name);
  return photo;
}

}  // namespace seal
