/*
 * Builds and takes apart the chunk structure of PNG files held in memory. Writing rests on
 * append_chunk, which frames data with its length and CRC; append_chunks cuts long data into
 * pieces for it. Reading starts with walk_chunks, and joined_data gathers one type from its list.
 * The listed chunks are views into the file's bytes, so those bytes have to outlive the list.
 */
#include "chunks.h"

#include <zlib.h>

#include <algorithm>

namespace seal {

namespace {

// Highest byte first, as PNG stores its numbers: 13 becomes 00 00 00 0D.
void append_be32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

// CRC of a chunk's type and data, as PNG defines it (the CRC of zlib).
uint32_t chunk_crc(std::span<const uint8_t> type_and_data) {
  return static_cast<uint32_t>(
      crc32(0, type_and_data.data(), static_cast<uInt>(type_and_data.size())));
}

constexpr size_t kChunkFrame = 12;  // length, type, CRC

}  // namespace

uint32_t load_be32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

void append_chunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data) {
  append_be32(out, static_cast<uint32_t>(data.size()));
  // An index rather than a pointer, because the inserts below may move the vector's memory. It
  // lies after the length field, which the CRC leaves out.
  const size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  append_be32(out, chunk_crc(std::span(out).subspan(type_at)));
}

void append_chunks(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data,
                   size_t max_length) {
  // With 20000 bytes and a limit of 8192 the pieces are 8192, 8192 and 3616 bytes. Empty data adds
  // no chunk, and the limit must be above zero for the loop to advance.
  while (!data.empty()) {
    const size_t length = std::min(data.size(), max_length);
    append_chunk(out, type, data.first(length));
    data = data.subspan(length);
  }
}

ChunkList walk_chunks(std::span<const uint8_t> file) {
  ChunkList list;
  list.signature_good = file.size() >= kPngSignature.size() &&
                        std::equal(kPngSignature.begin(), kPngSignature.end(), file.begin());
  if (!list.signature_good) {
    list.problem = "no PNG signature";
    return list;
  }
  size_t at = kPngSignature.size();
  while (at < file.size()) {
    // Also keeps the subtraction in the next check from wrapping below zero.
    if (file.size() - at < kChunkFrame) {
      list.problem = "the file ends inside a chunk header at offset " + std::to_string(at);
      return list;
    }
    const uint32_t length = load_be32(&file[at]);
    if (length > file.size() - at - kChunkFrame) {
      list.problem = "the chunk at offset " + std::to_string(at) + " runs past the end of the file";
      return list;
    }
    Chunk chunk;
    chunk.offset = at;
    chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    chunk.data = file.subspan(at + 8, length);
    chunk.stored_crc = load_be32(&file[at + 8 + length]);
    chunk.crc_good = chunk.stored_crc == chunk_crc(file.subspan(at + 4, length + 4));
    // A chunk with a bad CRC is listed as well and the walk goes on; judging it is left to the
    // caller.
    list.chunks.push_back(chunk);
    at += kChunkFrame + length;
    if (chunk.type == "IEND") {
      if (at != file.size()) {
        list.problem = std::to_string(file.size() - at) + " bytes follow IEND";
      }
      return list;
    }
  }
  list.problem = "the file ends without IEND";
  return list;
}

std::vector<uint8_t> joined_data(const ChunkList& list, std::string_view type) {
  std::vector<uint8_t> data;
  for (const Chunk& chunk : list.chunks) {
    if (chunk.type == type) {
      data.insert(data.end(), chunk.data.begin(), chunk.data.end());
    }
  }
  return data;
}

}  // namespace seal
