#pragma once
// The image file: PNG chunks, scanline unfiltering, the line output into the
// banked video memory, and the two viewers (plain "IDAT" and encrypted "EDAT").
#include <cstdint>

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

extern chunk_struct chunk;
extern int32_t width;
extern int32_t height;
extern int32_t uncompressed_size;

void init();
bool checkSig(ByteArrayPtr sig);
// Reads the next chunk into `chunk`; decodes "IHDR". A chunk longer than the
// buffer is passed over, except the image data the viewer reads, whose first
// part is read (the rest follows through the viewer).
void read_chunk(uint16_t file_handle);
// Reconstructs one filtered line into `line` (blue, green, red, and a fourth
// byte left alone per pixel); last_line is nil for the first line.
void getLine(ByteArrayPtr data, ByteArrayPtr line, ByteArrayPtr last_line, int16_t width);
int16_t PaethPredictor(int16_t a, int16_t b, int16_t c);

void read_png(String file_name);
// IV_Key: 16 bytes of chaining value (changed), then the 16-byte key.
void read_extended_png(String file_name, uint8_t* IV_Key);

}  // namespace kwem::png
