/*
 * Makes, rewrites and decodes PNG files held as byte vectors, and runs an outside program to make
 * more of them. The chunk helpers take a file apart into its header and one joined data stream;
 * ordinary_png and extended_png build a new file around these, and open_sealed reverses the
 * encryption in place, given the same CbcKey. Both sides rely on a single CBC chain running
 * through the EDAT chunks in file order. Failures to read, write or convert throw, while a failed
 * decode in libpng_bgr gives empty bytes.
 */
#include "bench_png.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/libpng_read.h"
#include "support/png_chunks.h"

namespace bench {

using test_support::append_chunk;
using test_support::big_endian32;
using test_support::joined_data;
using test_support::kPngSignature;

Bytes photo_like(uint32_t width, uint32_t height, uint32_t seed) {
  Bytes rgba(size_t{width} * height * 4);
  uint32_t s = seed;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // A linear congruential step, modulo 2^32 by unsigned wrap. The colours use its top bits,
      // since the low bits of such a generator repeat after short periods: s >> 29 adds 0 to 7, s
      // >> 28 adds 0 to 15.
      s = s * 1664525u + 1013904223u;
      uint8_t* p = &rgba[(size_t{y} * width + x) * 4];
      // Tiles of 160 by 128 pixels alternate like a chessboard, and an odd seed swaps them. With
      // seed 0, x = 170 and y = 10 give 1 + 0, so a noisy tile.
      const bool flat = (x / 160 + y / 128 + seed) % 2 == 0;
      p[0] = flat ? 200 : uint8_t(x + (s >> 29));
      p[1] = flat ? 30 : uint8_t(y / 2 + (s >> 28));
      p[2] = uint8_t((x * y + seed) >> 10);
      p[3] = 255;
    }
  }
  return rgba;
}

void write_rgba_png(const std::filesystem::path& path, uint32_t width, uint32_t height,
                    const Bytes& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // The stride of 0 means tightly packed rows, so `rgba` must hold width * height * 4 bytes.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    throw std::runtime_error("cannot write " + path.string() + ": " + image.message);
  }
}

void write_all_paeth(const std::filesystem::path& from, const std::filesystem::path& to) {
  const Bytes file = read_file(from);
  const Bytes ihdr = joined_data(file, "IHDR");
  const Bytes rgba = libpng_bgr(file, PNG_FORMAT_RGBA);
  if (ihdr.size() != 13 || rgba.empty()) throw std::runtime_error("cannot decode " + from.string());
  const uint32_t width = big_endian32(&ihdr[0]), height = big_endian32(&ihdr[4]);
  FILE* out = std::fopen(to.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back here with a nonzero value; `ok` then becomes false,
  // and the cleanup below still runs before the throw.
  const bool ok = out && info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, &rgba[size_t{y} * width * 4]);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  if (out) std::fclose(out);
  if (!ok) throw std::runtime_error("cannot write " + to.string());
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes ordinary_png(const Bytes& file, const Bytes& stream) {
  Bytes out(kPngSignature.begin(), kPngSignature.end());
  // Only the header is carried over, so `stream` must be zlib data that fits its size and colour
  // type.
  append_chunk(out, "IHDR", joined_data(file, "IHDR"));
  append_chunk(out, "IDAT", stream);
  append_chunk(out, "IEND", {});
  return out;
}

CbcKey key_of(const std::string& password) {
  std::array<uint8_t, 32> digest{};
  EVP_Digest(password.data(), password.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
  CbcKey k;
  for (size_t i = 0; i < 16; ++i) {
    k.iv[i] = digest[i];
    // For i = 0 to 3 this reads digest[19], [18], [17] and [16]; i = 5 reads digest[22].
    k.key[i] = digest[16 + (i / 4) * 4 + 3 - i % 4];
  }
  return k;
}

void aes_128_cbc_decrypt(const CbcKey& k, const uint8_t* cipher, size_t size, uint8_t* plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int length = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k.key.data(), k.iv.data());
  // With padding on, OpenSSL would hold back the last block for a final call, which is not made
  // here. `size` must therefore be a multiple of 16.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, plain, &length, cipher, int(size));
  EVP_CIPHER_CTX_free(ctx);
}

Bytes extended_png(const Bytes& file, const CbcKey& k) {
  constexpr size_t kBlock = 16, kMaxChunk = 8192;
  Bytes stream = joined_data(file, "IDAT");
  // Rounds up to whole blocks: 100 bytes become 112, and 112 stay 112.
  stream.resize((stream.size() + kBlock - 1) / kBlock * kBlock);
  Bytes cipher(stream.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int length = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k.key.data(), k.iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, cipher.data(), &length, stream.data(), int(stream.size()));
  EVP_CIPHER_CTX_free(ctx);

  Bytes out(kPngSignature.begin(), kPngSignature.end());
  append_chunk(out, "IHDR", joined_data(file, "IHDR"));
  // 8192 is a multiple of 16, so no cipher block is split between chunks: 20000 bytes give chunks
  // of 8192, 8192 and 3616.
  for (size_t at = 0; at < cipher.size(); at += kMaxChunk) {
    append_chunk(out, "EDAT",
                 std::span(cipher).subspan(at, std::min(kMaxChunk, cipher.size() - at)));
  }
  append_chunk(out, "IEND", {});
  return out;
}

void open_sealed(Bytes& file, const CbcKey& k) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k.key.data(), k.iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // Starts after the 8-byte signature; a chunk takes 12 bytes (length, type, CRC) besides its
  // data.
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = big_endian32(&file[at]);
    // The loop condition keeps this subtraction from wrapping. A chunk that claims to run past the
    // end stops the walk.
    if (length > file.size() - at - 12) break;
    uint8_t* type = &file[at + 4];
    if (std::memcmp(type, "IDAT", 4) == 0) {
      // The letter case carries the meaning in PNG: small d marks the chunk ancillary, small c
      // private, and the third letter has to be a capital.
      std::memcpy(type, "dcOy", 4);
    } else if (std::memcmp(type, "EDAT", 4) == 0) {
      int plain = 0;
      // One context serves all EDAT chunks, so the chain carries over from each to the next. Chunk
      // lengths must be multiples of 16, or the output would fall behind the input.
      EVP_DecryptUpdate(ctx, type + 4, &plain, type + 4, int(length));
      std::memcpy(type, "IDAT", 4);
    }
    at += 12 + length;
  }
  EVP_CIPHER_CTX_free(ctx);
}

int run_program(const std::vector<std::string>& words, const std::filesystem::path& err_file,
                rusage* usage) {
  std::vector<char*> argv;
  // The pointers lead into `words`, which outlives the call. The first word must be a path, as
  // execv does not search PATH.
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    // _exit leaves the parent's copied stdio buffers unflushed and its exit handlers unrun.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || wait4(pid, &status, 0, usage) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

const std::filesystem::path kWallpapers = "/usr/share/wallpapers";
constexpr const char* kPhotoNames[] = {"Path", "OneStandsOut", "EveningGlow", "FallenLeaf",
                                       "ColorfulCups"};

// The wallpaper's picture at the screen's size, else its largest.
std::filesystem::path wallpaper(const std::string& name) {
  const auto images = kWallpapers / name / "contents" / "images";
  if (exists(images / "1280x1024.jpg")) return images / "1280x1024.jpg";
  std::filesystem::path largest;
  uintmax_t largest_size = 0;
  std::error_code error;
  // With the error_code, a missing folder gives an empty loop instead of a throw, and the empty
  // path returned tells debian_photos_missing that the picture is lacking.
  for (const auto& entry : std::filesystem::directory_iterator(images, error)) {
    if (entry.is_regular_file() && entry.file_size() > largest_size) {
      largest = entry.path();
      largest_size = entry.file_size();
    }
  }
  return largest;
}

}  // namespace

std::string debian_photos_missing() {
  if (access(kConvert, X_OK) != 0) return std::string(kConvert) + " (package imagemagick)";
  for (const char* name : kPhotoNames) {
    if (wallpaper(name).empty())
      return (kWallpapers / name).string() + " (package plasma-workspace-wallpapers)";
  }
  return "";
}

std::vector<Photo> debian_photos(const std::filesystem::path& dir) {
  std::vector<Photo> photos;
  if (!debian_photos_missing().empty()) return photos;
  // The ^ scales until the picture covers the whole area, so -extent only cuts: 1920 x 1080
  // becomes about 1820 x 1024, then loses its sides.
  for (const char* name : kPhotoNames) {
    const auto file = dir / (std::string(name) + ".png");
    // Cropped, not stretched, where the wallpaper has another shape.
    const int status =
        run_program({kConvert, wallpaper(name).string(), "-resize", "1280x1024^", "-gravity",
                     "center", "-extent", "1280x1024", "-strip", "PNG24:" + file.string()},
                    dir / "convert.err");
    if (status != 0)
      throw std::runtime_error("ImageMagick cannot convert the wallpaper " + std::string(name));
    photos.push_back({name, file});
  }
  return photos;
}

// Format 0 stands for BGR here, but it is also the value of PNG_FORMAT_GRAY, so gray output cannot
// be requested.
Bytes libpng_bgr(const Bytes& file, uint32_t format) {
  std::optional<test_support::LibpngPicture> decoded =
      test_support::libpng_read(file, format ? format : PNG_FORMAT_BGR);
  return decoded ? std::move(decoded->pixels) : Bytes{};
}

}  // namespace bench
