/*
 * Builds a PNG file that carries one picture encrypted and, if given, a second one in plain form.
 * Both are compressed in the same kind, since the file has a single header and palette to describe
 * them. The secret's compressed lines are encrypted as a whole and then cut into chunks, so a
 * reader has to join the EDAT data in file order before decrypting it.
 */
#include "extended_png.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>

#include "chunks.h"
#include "png_kind.h"
#include "seal_error.h"

namespace seal {

namespace {

constexpr size_t kKeyMaterialSize = 32;

// AES key bytes in the standard's order, taken from the key material.
Secret viewer_key(const Secret& key_material) {
  Secret key = Secret::zeros(16);
  for (size_t i = 0; i < 16; ++i) {
    const size_t group = i / 4;
    // Key bytes 0 to 3 come from material bytes 19, 18, 17, 16; for i = 5 the group is 1 and the
    // index 16 + 4 + 2 = 22.
    key.data()[i] = key_material.data()[16 + 4 * group + (3 - i % 4)];
  }
  return key;
}

// Lets unique_ptr free the context on the throwing path too.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// The IHDR data: width and height with the highest byte first, then depth and colour type. The
// closing zeros mean deflate, the standard filters and no interlacing.
std::array<uint8_t, 13> image_header(const RgbaImage& image, const PngKind& kind) {
  const uint32_t w = image.width;
  const uint32_t h = image.height;
  return {static_cast<uint8_t>(w >> 24),
          static_cast<uint8_t>(w >> 16),
          static_cast<uint8_t>(w >> 8),
          static_cast<uint8_t>(w),
          static_cast<uint8_t>(h >> 24),
          static_cast<uint8_t>(h >> 16),
          static_cast<uint8_t>(h >> 8),
          static_cast<uint8_t>(h),
          kind.bit_depth,
          kind.colour_type,
          0,
          0,
          0};
}

}  // namespace

std::vector<uint8_t> encrypt_lines(std::span<const uint8_t> zlib_stream,
                                   const Secret& key_material) {
  // viewer_key reads up to byte 31, and the cipher takes bytes 0 to 15 as its initialisation
  // vector.
  if (key_material.size() != kKeyMaterialSize) {
    throw SealError("key material must be 32 bytes");
  }
  std::vector<uint8_t> padded(zlib_stream.begin(), zlib_stream.end());
  // Rounds up to whole blocks: 20 bytes become 32, while 32 stay 32. A zlib stream marks its own
  // end, so the added zeros do not alter what it unpacks to.
  padded.resize((padded.size() + kBlockSize - 1) / kBlockSize * kBlockSize, 0);
  std::vector<uint8_t> encrypted(padded.size());

  const Secret key = viewer_key(key_material);
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  // Padding is switched off because the data already fills whole blocks; OpenSSL would otherwise
  // add one more.
  bool ok = context != nullptr &&
            EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(),
                               key_material.data()) == 1 &&
            EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1;
  // One chain through all chunks, fed a chunk at a time.
  for (size_t at = 0; ok && at < padded.size(); at += kMaxImageChunk) {
    const size_t length = std::min(kMaxImageChunk, padded.size() - at);
    int written = 0;
    ok = EVP_EncryptUpdate(context.get(), encrypted.data() + at, &written, padded.data() + at,
                           static_cast<int>(length)) == 1 &&
         static_cast<size_t>(written) == length;
  }
  int final_written = 0;
  if (!ok ||
      EVP_EncryptFinal_ex(context.get(), encrypted.data() + encrypted.size(), &final_written) !=
          1 ||
      final_written != 0) {
    throw SealError("AES-128-CBC encryption failed");
  }
  return encrypted;
}

std::vector<uint8_t> extended_png(const RgbaImage& secret, const RgbaImage* decoy,
                                  const Secret& key_material) {
  std::vector<const RgbaImage*> pictures = {&secret};
  if (decoy != nullptr) pictures.push_back(decoy);
  const PngKind kind = smallest_kind(pictures);
  std::vector<uint8_t> file(kPngSignature.begin(), kPngSignature.end());
  append_chunk(file, "IHDR", image_header(secret, kind));
  if (!kind.palette.empty()) append_chunk(file, "PLTE", palette_data(kind));
  if (decoy != nullptr) {
    append_chunks(file, "IDAT", compressed_lines(*decoy, kind), kMaxImageChunk);
  }
  append_chunks(file, "EDAT", encrypt_lines(compressed_lines(secret, kind), key_material),
                kMaxImageChunk);
  append_chunk(file, "IEND", {});
  return file;
}

}  // namespace seal
