#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "common/secret.h"
#include "rgba_image.h"

namespace seal {

using tool::Secret;

// The viewer reads image data chunks of at most this many bytes.
inline constexpr size_t kMaxImageChunk = 8192;
inline constexpr size_t kBlockSize = 16;

// The zlib stream padded with zeros to whole blocks and encrypted with
// AES-128-CBC as the viewer decrypts it: the initialisation vector is bytes
// 0..15 of the key material, the key bytes 16..31 with each group of four
// reversed (the viewer reads them as little-endian words).
std::vector<uint8_t> encrypt_lines(std::span<const uint8_t> zlib_stream,
                                   const Secret& key_material);

// The extended PNG file in the smallest kind that holds both pictures as the
// viewer shows them: signature, IHDR, PLTE for a palette kind, the decoy's
// plain IDAT chunks (if any), the encrypted EDAT chunks, IEND.
std::vector<uint8_t> extended_png(const RgbaImage& secret, const RgbaImage* decoy,
                                  const Secret& key_material);

}  // namespace seal
