#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace seal {

inline constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P',  'N',  'G',
                                                         '\r', '\n', 0x1A, '\n'};

// Appends one chunk (length, type, data, CRC over type and data).
void append_chunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data);

// Appends the data as chunks of `type`, each at most `max_length` bytes.
void append_chunks(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data,
                   size_t max_length);

struct Chunk {
  std::string type;
  size_t offset = 0;  // of the length field in the file
  std::span<const uint8_t> data;
  uint32_t stored_crc = 0;
  bool crc_good = false;
};

struct ChunkList {
  bool signature_good = false;
  std::vector<Chunk> chunks;
  std::string problem;  // why the walk stopped before the end of the file; "" when it did not
};

// The chunks of a PNG file in file order, with their CRCs checked. The walk
// stops at the end of the file, after "IEND", or at a chunk that does not fit.
ChunkList walk_chunks(std::span<const uint8_t> file);

// The data of every chunk of `type`, in file order, as one stream.
std::vector<uint8_t> joined_data(const ChunkList& list, std::string_view type);

uint32_t load_be32(const uint8_t* bytes);

}  // namespace seal
