#pragma once
// The image file: PNG chunks and the image header, and the two viewers
// (plain "IDAT" and encrypted "EDAT"), which unfilter each line and hand it
// to the screen (banked_screen.h).
#include <cstdint>
#include <span>
#include <string_view>

#include "kwem/png_filter.h"
#include "kwem/xtypes.h"
#include "pc/program.h"

namespace kwem::png {

using pc::FarPtr;
using xtypes::String;

// A heap block of bytes, indexed 0..16000 at most.
using ByteArrayPtr = FarPtr;

struct chunk_struct {
  int32_t size = 0;  // the length field
  xtypes::PString<4> type_;
  ByteArrayPtr data;  // the 8192-byte chunk buffer
  int32_t crc32 = 0;
};

constexpr int32_t kChunkBufferBytes = 8192;
// One filtered line must fit the viewers' line buffer of 16 001 bytes.
constexpr int32_t kMaxLineBytes = 16000;

// The fields of an "IHDR" chunk.
struct Ihdr {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bit_depth = 0;
  uint8_t colour_type = 0;
  uint8_t compression_method = 0;
  uint8_t filter_method = 0;
  uint8_t interlace_method = 0;
};
constexpr int32_t kIhdrBytes = 13;

Ihdr decode_ihdr(std::span<const uint8_t, kIhdrBytes> data);
// Why the viewers cannot show a picture with this header, as the text that
// follows the file name in their message; "" when they can.
std::string_view check_ihdr(const Ihdr& header);
// The bytes the image data of a header that passed check_ihdr decompress to,
// every filtered line of every pass.
int32_t image_data_bytes(const Ihdr& header);

extern chunk_struct chunk;
// The last whole "IHDR" read_chunk met since the viewer opened its file.
extern Ihdr ihdr;
// The picture's size, from ihdr.
int32_t width();
int32_t height();
int32_t uncompressed_size();  // 0 for a header the viewers cannot show

void init();
bool checkSig(ByteArrayPtr sig);
// Reads the next chunk into `chunk`; decodes a whole "IHDR". A chunk longer
// than the buffer is passed over, except the image data the viewer reads,
// whose first part is read (the rest follows through the viewer). At the end
// of the file the chunk is left empty, with a type of four zero bytes.
void read_chunk(uint16_t file_handle);
// Reconstructs one filtered line of 8-bit RGBA into `line` (blue, green, red,
// and a fourth byte left alone per pixel); last_line is nil for the first line.
void getLine(ByteArrayPtr data, ByteArrayPtr line, ByteArrayPtr last_line, int16_t width);
using filter::PaethPredictor;

void read_png(String file_name);
// IV_Key: 16 bytes of chaining value (changed), then the 16-byte key.
void read_extended_png(String file_name, uint8_t* IV_Key);

}  // namespace kwem::png
