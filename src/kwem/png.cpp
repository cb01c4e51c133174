#include "kwem/png.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "kwem/aes.h"
#include "kwem/memman.h"
#include "kwem/vesa.h"
#include "kwem/xdos.h"
#include "kwem/zlib.h"
#include "pc/stage_timer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kwem::png {

namespace rt = pc::rt;
using zlib::uncompress_info_struct;

chunk_struct chunk;
int32_t width = 0;
int32_t height = 0;
int32_t uncompressed_size = 0;

namespace {

constexpr std::array<uint8_t, 8> png_sig{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint16_t kBufferBytes = 1024;
constexpr uint16_t kVesaMode = 0x11B;
constexpr uint16_t kVideoWindowSegment = 0xA000;
constexpr int32_t kMaxWidth = 4000;
constexpr int kScreenColumns = 1280;
constexpr int kScreenLines = 1024;
constexpr int32_t kScreenLineBytes = 3840;
constexpr int32_t kBankBytes = 0x10000;
constexpr uint32_t kCipherBlock = 16;

// Scratch for the signature and each chunk's length and CRC fields.
FarPtr buffer;

// The image data chunk the viewer reads: its type, the bytes of the current
// part in chunk.data, and what of it the file still holds (then its CRC).
xtypes::PString<4> image_type;
int32_t part_len = 0;
int32_t part_rest = 0;
// Set when a read came short: the file has ended.
bool file_end = false;
// Filled lines, packed to three bytes a pixel, on their way to the window.
std::array<uint8_t, size_t(kScreenLineBytes)> screen_line;

int32_t big_endian(std::span<const uint8_t> b) {
  return int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
}

void read_exactly(uint16_t file_handle, FarPtr into, uint16_t n) {
  if (xdos::FileRead(file_handle, into, n) != n) file_end = true;
}

int32_t read_field(uint16_t file_handle) {
  read_exactly(file_handle, buffer, 4);
  return big_endian(pc::mem().span(buffer, 4));
}

void read_part(uint16_t file_handle) {
  part_len = std::min(part_rest, kChunkBufferBytes);
  part_rest -= part_len;
  read_exactly(file_handle, chunk.data, uint16_t(part_len));
  if (part_rest == 0) chunk.crc32 = read_field(file_handle);
}

// --- Unfiltering. Lines are reconstructed a pixel (four bytes) at a time:
// the filtered R, G, B, A become B, G, R and the old fourth byte, so every
// lane of a 32-bit word is one colour and its neighbours sit in the same lane.

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// R, G, B, A -> B, G, R, 0.
uint32_t reversed(const uint8_t* filtered) { return __builtin_bswap32(load32(filtered)) >> 8; }
void store_pixel(uint8_t* p, uint32_t bgr) {
  uint32_t v = (bgr & 0x00FFFFFFu) | (load32(p) & 0xFF000000u);
  std::memcpy(p, &v, 4);
}
// Four bytewise sums modulo 256.
uint32_t add_bytes(uint32_t x, uint32_t y) {
  return ((x & 0x7F7F7F7Fu) + (y & 0x7F7F7F7Fu)) ^ ((x ^ y) & 0x80808080u);
}
// Four bytewise (x + y) shr 1, without overflow.
uint32_t average_bytes(uint32_t x, uint32_t y) { return (x & y) + (((x ^ y) & 0xFEFEFEFEu) >> 1); }
uint32_t prior(const uint8_t* last_line, int pos) {
  return last_line ? load32(last_line + pos) : 0;
}

void filter_0(const uint8_t* data, uint8_t* line, int16_t width) {
  for (int pos = 0; pos < 4 * width; pos += 4) store_pixel(line + pos, reversed(data + pos));
}

void filter_1(const uint8_t* data, uint8_t* line, int16_t width) {
  uint32_t running = 0;
  for (int pos = 0; pos < 4 * width; pos += 4) {
    running = add_bytes(reversed(data + pos), running);
    store_pixel(line + pos, running);
  }
}

void filter_2(const uint8_t* data, uint8_t* line, const uint8_t* last_line, int16_t width) {
  for (int pos = 0; pos < 4 * width; pos += 4) {
    store_pixel(line + pos, add_bytes(reversed(data + pos), prior(last_line, pos)));
  }
}

void filter_3(const uint8_t* data, uint8_t* line, const uint8_t* last_line, int16_t width) {
  uint32_t a = 0;
  for (int pos = 0; pos < 4 * width; pos += 4) {
    a = add_bytes(reversed(data + pos), average_bytes(a, prior(last_line, pos)));
    store_pixel(line + pos, a);
  }
}

#if defined(__SSE2__)
// Paeth on the four lanes of a pixel at once, in 16-bit arithmetic, with the
// predictor's choice made by masks instead of branches.
void filter_4(const uint8_t* data, uint8_t* line, const uint8_t* last_line, int16_t width) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low_byte = _mm_set1_epi16(0x00FF);
  auto widen = [&](uint32_t v) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), zero); };
  auto magnitude = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  __m128i a = zero;
  __m128i c = zero;
  for (int pos = 0; pos < 4 * width; pos += 4) {
    __m128i b = widen(prior(last_line, pos));
    __m128i b_minus_c = _mm_sub_epi16(b, c);
    __m128i a_minus_c = _mm_sub_epi16(a, c);
    __m128i pa = magnitude(b_minus_c);                            // |p - a|
    __m128i pb = magnitude(a_minus_c);                            // |p - b|
    __m128i pc = magnitude(_mm_add_epi16(b_minus_c, a_minus_c));  // |p - c|
    __m128i smallest = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
    __m128i take_a = _mm_cmpeq_epi16(pa, smallest);
    __m128i take_b = _mm_andnot_si128(take_a, _mm_cmpeq_epi16(pb, smallest));
    __m128i take_c = _mm_andnot_si128(_mm_or_si128(take_a, take_b), _mm_set1_epi16(-1));
    __m128i predicted = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(take_a, a), _mm_and_si128(take_b, b)), _mm_and_si128(take_c, c));
    a = _mm_and_si128(_mm_add_epi16(widen(reversed(data + pos)), predicted), low_byte);
    c = b;
    store_pixel(line + pos, uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(a, a))));
  }
}
#else
void filter_4(const uint8_t* data, uint8_t* line, const uint8_t* last_line, int16_t width) {
  for (int pos = 0; pos < 4 * width; pos += 4) {
    for (int k = 0; k < 3; ++k) {
      int16_t a = pos > 0 ? line[pos - 4 + 2 - k] : 0;
      int16_t b = last_line ? last_line[pos + 2 - k] : 0;
      int16_t c = last_line && pos > 0 ? last_line[pos - 4 + 2 - k] : 0;
      line[pos + 2 - k] = uint8_t(data[pos + k] + PaethPredictor(a, b, c));
    }
  }
}
#endif

// --- Line output ---

struct LineOutput {
  int32_t vgaMemPos = 0;
  int y = 0;  // lines drawn
};

void next_bank(int16_t bank) {
  vesa::mem_bank = bank;
  vesa::SetSVGAVideoMemoryWindow(0, uint16_t(vesa::mem_bank));
  vesa::SetSVGAVideoMemoryWindow(1, uint16_t(vesa::mem_bank));
}

// Draws line y at the start of screen line y, blue, green, red per pixel,
// clipped to the screen's width. The window moves on after the byte at FFFFh,
// so a picture 1280 pixels wide sees every bank switch where it falls.
void draw_line(ByteArrayPtr line, LineOutput& out) {
  int columns = std::min<int>(int(width), kScreenColumns);
  auto pixels = pc::mem().span(line, uint32_t(4 * columns));
  for (int x = 0; x < columns; ++x)
    std::memcpy(&screen_line[size_t(3 * x)], &pixels[size_t(4 * x)], 3);
  int32_t start = out.y * kScreenLineBytes;
  if (start / kBankBytes != vesa::mem_bank) next_bank(int16_t(start / kBankBytes));
  out.vgaMemPos = start % kBankBytes;
  for (int32_t done = 0, bytes = 3 * columns; done < bytes;) {
    int32_t n = std::min(bytes - done, kBankBytes - out.vgaMemPos);
    auto window = pc::mem().span({uint16_t(out.vgaMemPos), kVideoWindowSegment}, uint32_t(n));
    std::memcpy(window.data(), &screen_line[size_t(done)], size_t(n));
    done += n;
    out.vgaMemPos += n;
    if (out.vgaMemPos > 0xFFFF) {
      next_bank(int16_t(vesa::mem_bank + 1));
      out.vgaMemPos = 0;
    }
  }
  ++out.y;
}

// --- The viewers ---

void write_line(std::string_view text) {
  rt::write(text);
  rt::line_end();
}

void report(const String& file_name, std::string_view what) {
  rt::write(file_name.bytes());
  write_line(what);
}

struct Decryption {
  uint8_t* IV_Key;
  aes::aes_key key{};

  // Wipes the key schedule, the key words and the cipher's block however the
  // viewer ends.
  ~Decryption() {
    aes::clearKeys();
    xtypes::secure_wipe(key);
    xtypes::secure_wipe(aes::state);
  }

  void set_up() {
    const uint8_t* p = IV_Key + 16;
    for (size_t j = 0; j < 4; ++j) {
      key[j].lo = uint16_t(p[4 * j] + 256 * p[4 * j + 1]);
      key[j].hi = uint16_t(p[4 * j + 2] + 256 * p[4 * j + 3]);
    }
    aes::keyExpansion(key);
  }

  // CBC in place over the part in chunk.data; the chain runs on across parts
  // and chunks.
  void decrypt_part() {
    [[maybe_unused]] const pc::profile::Scope stage(pc::profile::Stage::Aes);
    auto data = pc::mem().span(chunk.data, uint32_t(part_len));
    aes::aesDecryptCbc(data.data(), data.size() / kCipherBlock, IV_Key);
  }
};

class Viewer {
 public:
  Viewer(const String& file_name, Decryption* decryption)
      : file_name_(file_name), decryption_(decryption), ui_(sizeof(uncompress_info_struct)) {}

  void show() {
    zlib::open_zlib_stream(ui());
    if (!vesa::CheckVESA(kVesaMode)) {
      write_line("VESA Mode $11b:FALSE");
    } else {
      if (decryption_) {
        vesa::InitVESAModus(kVesaMode);
        out_.vgaMemPos = 0;
        decryption_->set_up();
      }
      show_file();
    }
    zlib::close_zlib_stream(ui());
  }

 private:
  FarPtr ui() const { return ui_.ptr(); }
  uncompress_info_struct load_ui() const { return pc::mem().load<uncompress_info_struct>(ui()); }
  void store_ui(const uncompress_info_struct& v) const { pc::mem().store(ui(), v); }

  void show_file() {
    uncompressed_size = 0;
    file_handle_ = xdos::FileOpen(file_name_, xdos::Access_Read);  // the viewers never write
    if (file_handle_ == 0) {
      rt::write("Error openning ");
      write_line(std::string_view(file_name_.view()));
      return;
    }
    xdos::FileRead(file_handle_, buffer, 8);
    if (!checkSig(buffer)) {
      report(file_name_, ": no png ");
    } else {
      chunk.data = memman::malloc_wrapper(kChunkBufferBytes);
      decode();
    }
    xdos::FileClose(file_handle_);
  }

  void decode() {
    int32_t sPos = 0, dPos = 0, last_dPos = 0;
    do {
      if (load_ui().sourceLen == 0) {
        if (!next_image_data()) return;
        sPos = 0;
      }
      const int32_t L = 4 * width + 1;
      int32_t linePos = dPos % L;
      auto ui = load_ui();
      ui.source = chunk.data + uint32_t(sPos);
      ui.dest = uncompressed_data_ + uint32_t(linePos);
      ui.sourceLen = part_len - sPos;
      if (dPos > last_dPos && linePos == 0) {
        last_dPos = dPos;
        if (!show_line()) return;
        ui.destLen = L;
      } else {
        ui.destLen = L - linePos;
      }
      store_ui(ui);
      zlib::decompress_zlib_stream(this->ui());
      ui = load_ui();
      produced_ = ui.destLen > dPos;
      dPos = ui.destLen;
      sPos += ui.sourceLen;
    } while (uncompressed_size - dPos > 0);
    show_line();
  }

  // Unfilters and draws the line in uncompressed_data; false once the
  // screen's last line is drawn.
  bool show_line() {
    pc::profile::Scope stage(pc::profile::Stage::Unfilter);
    getLine(uncompressed_data_, line_, out_.y == 0 ? FarPtr{} : last_line_, int16_t(width));
    stage.next(pc::profile::Stage::Output);
    draw_line(line_, out_);
    std::swap(line_, last_line_);
    return out_.y < kScreenLines;
  }

  // Reads on to the next part of the viewer's image data, taking in the
  // header on the way; false (with the reason written) when the file is not
  // one the viewer can show. At the end of the file the service may still
  // hold output for more lines: empty parts follow while it hands some out.
  bool next_image_data() {
    if (file_end) {
      if (!produced_) return reject(": unexpected end of file");
      part_len = 0;
      return true;
    }
    if (part_rest > 0) {
      read_part(file_handle_);
    } else {
      do {
        read_chunk(file_handle_);
        if (file_end && !have_header_) return reject(": unexpected end of file");
        if (file_end) return next_image_data();
        if (chunk.size < 0) return reject(": chunk length out of range");
        if (chunk.type_ == xtypes::PString<4>("IHDR") && !take_header()) return false;
      } while (!(chunk.type_ == image_type));
      if (!have_header_) return reject(": no IHDR before the image data");
      if (decryption_ && chunk.size % int32_t(kCipherBlock) != 0) {
        return reject(": EDAT chunk not a whole number of cipher blocks");
      }
    }
    if (file_end) return next_image_data();
    if (decryption_) decryption_->decrypt_part();
    return true;
  }

  bool take_header() {
    if (have_header_) return reject(": IHDR repeated");
    if (chunk.size != 13) return reject(": IHDR damaged");
    auto ihdr = pc::mem().span(chunk.data, 13);
    int64_t size = (int64_t(width) * 4 + 1) * int64_t(height);
    if (width <= 0 || width > kMaxWidth || height <= 0 || size > INT32_MAX) {
      return reject(": image size not supported");
    }
    if (ihdr[8] != 8 || ihdr[9] != 6 || ihdr[12] != 0) {
      return reject(": only 8-bit RGBA images without interlace are supported");
    }
    have_header_ = true;
    line_ = memman::malloc_wrapper(4 * width);
    last_line_ = memman::malloc_wrapper(4 * width);
    uncompressed_data_ = memman::malloc_wrapper(4 * width + 1);
    if (!decryption_) {
      vesa::InitVESAModus(kVesaMode);
      out_.vgaMemPos = 0;
    }
    return true;
  }

  bool reject(std::string_view what) {
    report(file_name_, what);
    return false;
  }

  const String& file_name_;
  Decryption* decryption_;
  rt::StackRecord ui_;
  uint16_t file_handle_ = 0;
  bool have_header_ = false;
  bool produced_ = true;  // by the last decompression call
  ByteArrayPtr uncompressed_data_, line_, last_line_;
  LineOutput out_;
};

void start_viewer(std::string_view data_type) {
  image_type = data_type;
  part_len = part_rest = 0;
  file_end = false;
}

}  // namespace

void init() {
  chunk = {};
  width = height = uncompressed_size = 0;
  buffer = rt::data(kBufferBytes);
  start_viewer("IDAT");
}

bool checkSig(ByteArrayPtr sig) {
  auto bytes = pc::mem().span(sig, 8);
  for (size_t i = 0; i <= 7; ++i) {
    if (bytes[i] != png_sig[i]) return false;
  }
  return true;
}

void read_chunk(uint16_t file_handle) {
  chunk.size = read_field(file_handle);
  read_exactly(file_handle, buffer, 4);
  chunk.type_.assign(
      std::string_view(reinterpret_cast<const char*>(pc::mem().span(buffer, 4).data()), 4));
  part_rest = 0;
  if (chunk.size < 0) return;  // beyond the format: the viewer rejects the file
  if (chunk.type_ == image_type && chunk.size > kChunkBufferBytes) {
    part_rest = chunk.size;
    read_part(file_handle);
    return;
  }
  if (chunk.size > kChunkBufferBytes) {
    xdos::FileSeek(file_handle, chunk.size, xdos::Seek_Cur);
  } else {
    part_len = chunk.size;
    read_exactly(file_handle, chunk.data, uint16_t(chunk.size));
  }
  chunk.crc32 = read_field(file_handle);
  if (chunk.type_ == xtypes::PString<4>("IHDR") && chunk.size >= 8) {
    auto data = pc::mem().span(chunk.data, 8);
    width = big_endian(data.first(4));
    height = big_endian(data.subspan(4, 4));
    uncompressed_size = int32_t(uint32_t(width * 4u + 1u) * uint32_t(height));
  }
}

int16_t PaethPredictor(int16_t a, int16_t b, int16_t c) {
  int16_t p = int16_t(a + b - c);
  int16_t pa = int16_t(std::abs(p - a));
  int16_t pb = int16_t(std::abs(p - b));
  int16_t pc = int16_t(std::abs(p - c));
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

void getLine(ByteArrayPtr data, ByteArrayPtr line, ByteArrayPtr last_line, int16_t width) {
  uint32_t bytes = width > 0 ? 4u * uint32_t(width) : 0u;
  auto filtered = pc::mem().span(data, bytes + 1);
  uint8_t* out = pc::mem().span(line, bytes).data();
  const uint8_t* prior_line =
      last_line.is_nil() ? nullptr : pc::mem().span(last_line, bytes).data();
  const uint8_t* samples = filtered.data() + 1;
  switch (uint8_t filterType = filtered[0]) {
    case 0:
      return filter_0(samples, out, width);
    case 1:
      return filter_1(samples, out, width);
    case 2:
      return filter_2(samples, out, prior_line, width);
    case 3:
      return filter_3(samples, out, prior_line, width);
    case 4:
      return filter_4(samples, out, prior_line, width);
    default:
      write_line("was das: " + std::to_string(filterType));
  }
}

void read_png(String file_name) {
  start_viewer("IDAT");
  Viewer(file_name, nullptr).show();
}

void read_extended_png(String file_name, uint8_t* IV_Key) {
  start_viewer("EDAT");
  Decryption decryption{IV_Key};
  Viewer(file_name, &decryption).show();
}

}  // namespace kwem::png
