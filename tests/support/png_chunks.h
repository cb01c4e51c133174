#pragma once
// PNG files taken apart into chunks and put together again, for tests,
// harnesses and benchmarks that build files chunk by chunk (damaged ones
// too) or look at what was written.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

inline constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P',  'N',  'G',
                                                         '\r', '\n', 0x1A, '\n'};

struct PngChunk {
  std::string type;
  std::vector<uint8_t> data;
  bool crc_good = true;  // as read: whether the stored CRC matches
};

uint32_t big_endian32(const uint8_t* bytes);
void append_big_endian32(std::vector<uint8_t>& out, uint32_t value);

// Appends a chunk: its length, type and data, and the CRC of type and data.
void append_chunk(std::vector<uint8_t>& file, std::string_view type, std::span<const uint8_t> data);

// The signature, then the chunks.
std::vector<uint8_t> file_of(const std::vector<PngChunk>& chunks);

// The chunks after the signature; a chunk that runs past the end of the
// file ends the walk.
std::vector<PngChunk> chunks_of(std::span<const uint8_t> file);

// The data of every chunk of `type`, in file order, joined.
std::vector<uint8_t> joined_data(const std::vector<PngChunk>& chunks, std::string_view type);
std::vector<uint8_t> joined_data(std::span<const uint8_t> file, std::string_view type);

}  // namespace test_support
