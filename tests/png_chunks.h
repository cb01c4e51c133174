#pragma once
// PNG files taken apart into chunks and put together again, for tests that
// build files chunk by chunk (damaged ones too) or look at what was written.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

inline constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct PngChunk {
  std::string type;
  std::vector<uint8_t> data;
  bool crc_good = true;  // as read: whether the stored CRC matches
};

inline uint32_t big_endian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

inline void append_big_endian32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// Appends a chunk: its length, type and data, and the CRC of type and data.
inline void append_chunk(std::vector<uint8_t>& file, std::string_view type,
                         const std::vector<uint8_t>& data) {
  append_big_endian32(file, uint32_t(data.size()));
  const size_t type_at = file.size();
  file.insert(file.end(), type.begin(), type.end());
  file.insert(file.end(), data.begin(), data.end());
  append_big_endian32(file, uint32_t(crc32(0, &file[type_at], uInt(file.size() - type_at))));
}

// The signature, then the chunks.
inline std::vector<uint8_t> file_of(const std::vector<PngChunk>& chunks) {
  std::vector<uint8_t> file(std::begin(kPngSignature), std::end(kPngSignature));
  for (const PngChunk& chunk : chunks) append_chunk(file, chunk.type, chunk.data);
  return file;
}

// The chunks after the signature; a chunk that runs past the end of the
// file ends the walk.
inline std::vector<PngChunk> chunks_of(const std::vector<uint8_t>& file) {
  std::vector<PngChunk> chunks;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = big_endian32(&file[at]);
    if (length > file.size() - at - 12) break;
    PngChunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    chunk.data.assign(file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
    chunk.crc_good =
        crc32(0, &file[at + 4], uInt(length + 4)) == big_endian32(&file[at + 8 + length]);
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  return chunks;
}

}  // namespace test_support
