#pragma once
// PNG pictures for the benchmarks and the peers' decodes of them: libpng, and
// OpenSSL's AES-128-CBC for the extended form's EDAT data.
#include <sys/resource.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

// Gradients, flat areas and noise (RGBA), so that filtering and inflating do
// real work; libpng's writer picks Paeth for most of its lines.
Bytes photo_like(uint32_t width, uint32_t height, uint32_t seed);
void write_rgba_png(const std::filesystem::path& path, uint32_t width, uint32_t height,
                    const Bytes& rgba);
// The same pixels as the RGBA PNG file `from`, every line Paeth-filtered.
void write_all_paeth(const std::filesystem::path& from, const std::filesystem::path& to);

Bytes read_file(const std::filesystem::path& path);

// An ordinary PNG with the header of `file` and `stream` as its image data.
Bytes ordinary_png(const Bytes& file, const Bytes& stream);

// The key and initialisation vector of the extended form: SHA-256 of the
// password, bytes 0..15 the vector, 16..31 the key with each group of four
// reversed.
struct CbcKey {
  std::array<uint8_t, 16> key, iv;
};
CbcKey key_of(const std::string& password);
void aes_128_cbc_decrypt(const CbcKey& k, const uint8_t* cipher, size_t size, uint8_t* plain);

// The extended form of the PNG file `file` with its own image data stream
// (not re-encoded): the stream padded with zeros to whole blocks, encrypted
// under `k`, in EDAT chunks of at most 8192 bytes; no decoy.
Bytes extended_png(const Bytes& file, const CbcKey& k);

// Decrypts the EDAT data of the extended form `file` in place under `k` and
// makes them its IDAT data, so that any PNG decoder reads the secret picture
// without a copy; a decoy's IDAT chunks become a private ancillary chunk that
// decoders pass over. The chunks' CRCs no longer match.
void open_sealed(Bytes& file, const CbcKey& k);

// Runs a program (no shell) with standard input and output on /dev/null and
// standard error into `err_file`; its exit status, or -1 when it ended
// otherwise. `usage`, where given, receives the child's resource use.
int run_program(const std::vector<std::string>& words, const std::filesystem::path& err_file,
                rusage* usage = nullptr);

// Real photographs of Debian's KDE wallpapers (plasma-workspace-wallpapers),
// each made into a 1280 x 1024 8-bit RGB PNG by ImageMagick with its default
// filters in `dir`; empty when ImageMagick or the wallpapers are missing.
inline constexpr const char* kConvert = "/usr/bin/convert";
struct Photo {
  std::string name;
  std::filesystem::path file;
};
std::vector<Photo> debian_photos(const std::filesystem::path& dir);
// What debian_photos needs that this machine lacks, or "" when nothing.
std::string debian_photos_missing();

// libpng's decode of `file` as blue, green, red bytes (or in another
// PNG_FORMAT_*); empty when it fails.
Bytes libpng_bgr(const Bytes& file, uint32_t format = 0);

}  // namespace bench
