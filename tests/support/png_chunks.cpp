/*
 * Builds PNG files from chunks and splits them again, with lengths and CRCs in big-endian order.
 * chunks_of records a bad CRC and goes on, while file_of computes each CRC anew, so a damaged one
 * doesn't survive the round trip.
 */
#include "support/png_chunks.h"

#include <zlib.h>

namespace test_support {

uint32_t big_endian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void append_big_endian32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void append_chunk(std::vector<uint8_t>& file, std::string_view type,
                  std::span<const uint8_t> data) {
  append_big_endian32(file, uint32_t(data.size()));
  const size_t type_at = file.size();
  file.insert(file.end(), type.begin(), type.end());
  file.insert(file.end(), data.begin(), data.end());
  // The CRC covers type and data but not the length; type_at is an index because the inserts may
  // move the buffer.
  append_big_endian32(file, uint32_t(crc32(0, &file[type_at], uInt(file.size() - type_at))));
}

std::vector<uint8_t> file_of(const std::vector<PngChunk>& chunks) {
  std::vector<uint8_t> file(kPngSignature.begin(), kPngSignature.end());
  for (const PngChunk& chunk : chunks) append_chunk(file, chunk.type, chunk.data);
  return file;
}

std::vector<PngChunk> chunks_of(std::span<const uint8_t> file) {
  std::vector<PngChunk> chunks;
  // The first eight bytes are passed over unchecked. A chunk takes 12 bytes besides its data:
  // length, type and CRC, four each. The condition also keeps the subtraction below from wrapping.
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

std::vector<uint8_t> joined_data(const std::vector<PngChunk>& chunks, std::string_view type) {
  std::vector<uint8_t> data;
  for (const PngChunk& chunk : chunks) {
    if (chunk.type == type) data.insert(data.end(), chunk.data.begin(), chunk.data.end());
  }
  return data;
}

std::vector<uint8_t> joined_data(std::span<const uint8_t> file, std::string_view type) {
  return joined_data(chunks_of(file), type);
}

}  // namespace test_support
