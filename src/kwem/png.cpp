#include "kwem/png.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "kwem/aes.h"
#include "kwem/banked_screen.h"
#include "kwem/bgr_swizzle.h"
#include "kwem/memman.h"
#include "kwem/vesa.h"
#include "kwem/xdos.h"
#include "kwem/zlib.h"
#include "pc/vesa_mode.h"

namespace kwem::png {

namespace rt = pc::rt;
using zlib::uncompress_info_struct;

chunk_struct chunk;
Ihdr ihdr;

namespace {

constexpr std::array<uint8_t, 8> png_sig{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint16_t kBufferBytes = 1024;
constexpr uint16_t kVesaMode = pc::vesa_mode::kNumber;
using banked_screen::kPixelBytes;
constexpr int32_t kScreenColumns = banked_screen::kColumns;
constexpr int32_t kScreenLines = banked_screen::kLines;
constexpr uint32_t kCipherBlock = 16;
constexpr int32_t kPaletteEntries = 256;
const xtypes::PString<4> kHeaderType("IHDR");
const xtypes::PString<4> kPaletteType("PLTE");

namespace colour {
constexpr uint8_t grey = 0, rgb = 2, palette = 3, grey_alpha = 4, rgba = 6;
}

// Scratch for the signature and each chunk's length and CRC fields.
FarPtr buffer;

// The image data chunk the viewer reads: its type, the bytes of the current
// part in chunk.data, and what of it the file still holds (then its CRC).
xtypes::PString<4> image_type;
int32_t part_len = 0;
int32_t part_rest = 0;
// Set when a read came short: the file has ended.
bool file_end = false;
// Pixels on their way to the window, blue, green, red.
std::array<uint8_t, size_t(banked_screen::kLineBytes)> screen_line;
// Blue, green, red of each index of a palette image, or of each grey level
// below 8 bits; indices beyond the palette's entries stay black.
std::array<std::array<uint8_t, 3>, kPaletteEntries> colours;

uint32_t big_endian(std::span<const uint8_t> b) {
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// False, with file_end set, when the file held fewer than n more bytes.
bool read_exactly(uint16_t file_handle, FarPtr into, uint16_t n) {
  if (xdos::FileRead(file_handle, into, n) == n) return true;
  file_end = true;
  return false;
}

bool read_field(uint16_t file_handle, int32_t& field) {
  if (!read_exactly(file_handle, buffer, 4)) return false;
  field = int32_t(big_endian(pc::mem().span(buffer, 4)));
  return true;
}

void read_part(uint16_t file_handle) {
  part_len = std::min(part_rest, kChunkBufferBytes);
  part_rest -= part_len;
  if (read_exactly(file_handle, chunk.data, uint16_t(part_len)) && part_rest == 0) {
    read_field(file_handle, chunk.crc32);
  }
}

// --- The kinds of picture ---

int channels(uint8_t colour_type) {
  switch (colour_type) {
    case colour::grey:
    case colour::palette:
      return 1;
    case colour::grey_alpha:
      return 2;
    case colour::rgb:
      return 3;
    case colour::rgba:
      return 4;
    default:
      return 0;
  }
}

bool depth_allowed(uint8_t colour_type, uint8_t depth) {
  switch (colour_type) {
    case colour::grey:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case colour::palette:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
      return depth == 8 || depth == 16;
  }
}

int bits_per_pixel(const Ihdr& h) { return channels(h.colour_type) * h.bit_depth; }
// The filters' "bytes per complete pixel".
int filter_bpp(const Ihdr& h) { return std::max(1, bits_per_pixel(h) / 8); }
int64_t row_bytes(int64_t columns, const Ihdr& h) { return (columns * bits_per_pixel(h) + 7) / 8; }

// Where the pixels of one pass lie in the image: first column and line, and
// the steps between them.
struct Pass {
  int32_t x0, y0, dx, dy;
  int64_t columns(const Ihdr& h) const {
    return h.width > uint32_t(x0) ? (h.width - x0 + dx - 1) / dx : 0;
  }
  int64_t lines(const Ihdr& h) const {
    return h.height > uint32_t(y0) ? (h.height - y0 + dy - 1) / dy : 0;
  }
};
constexpr Pass kWhole{0, 0, 1, 1};
constexpr std::array<Pass, 7> kAdam7{{
    {0, 0, 8, 8},
    {4, 0, 8, 8},
    {0, 4, 4, 8},
    {2, 0, 4, 4},
    {0, 2, 2, 4},
    {1, 0, 2, 2},
    {0, 1, 1, 2},
}};

std::span<const Pass> passes(const Ihdr& h) {
  return h.interlace_method == 1 ? std::span<const Pass>(kAdam7)
                                 : std::span<const Pass>(&kWhole, 1);
}

// Image data bytes of a header whose line fits the line buffer (so that no
// product below can overflow 64 bits).
int64_t data_bytes(const Ihdr& h) {
  int64_t total = 0;
  for (const Pass& p : passes(h)) {
    int64_t columns = p.columns(h);
    if (columns > 0) total += p.lines(h) * (1 + row_bytes(columns, h));
  }
  return total;
}

// --- Line output ---

// How the samples of a reconstructed line (file order) become blue, green,
// red: below 8 bits and for palettes through `colours`, else from the high
// bytes of the samples.
struct PixelFormat {
  int bit_depth = 8;
  bool through_colours = false;
  swizzle::ToBgr samples;

  explicit PixelFormat(const Ihdr& h) : bit_depth(h.bit_depth), samples(layout(h)) {
    through_colours = h.colour_type == colour::palette || h.bit_depth < 8;
  }
  PixelFormat() = default;

  // Red comes first in a pixel; grey gives all three.
  static swizzle::Layout layout(const Ihdr& h) {
    const int32_t sample = std::max(1, h.bit_depth / 8);
    const bool coloured = (h.colour_type & 2) != 0;
    return {channels(h.colour_type) * sample, 0, coloured ? sample : 0, coloured ? 2 * sample : 0};
  }

  void to_screen(const uint8_t* line, int32_t count, uint8_t* bgr) const {
    if (!through_colours) return samples(line, count, bgr);
    for (int32_t i = 0; i < count; ++i, bgr += kPixelBytes) {
      std::memcpy(bgr, colours[index(line, i)].data(), kPixelBytes);
    }
  }

  uint8_t index(const uint8_t* line, int32_t i) const {
    if (bit_depth == 8) return line[i];
    int32_t bit = i * bit_depth;
    int shift = 8 - bit_depth - bit % 8;
    return uint8_t(line[bit / 8] >> shift & ((1 << bit_depth) - 1));
  }
};

// The fast path's reconstructed pixels: blue, green, red and a fourth byte.
const swizzle::ToBgr kRgba8Screen({4, 2, 1, 0});

// libpng's expansion of grey below 8 bits: the levels spread evenly over 0..255.
void grey_levels(int bit_depth) {
  int top = (1 << bit_depth) - 1;
  for (int v = 0; v <= top; ++v) colours[size_t(v)].fill(uint8_t(v * 255 / top));
}

// Which filtered line of which pass comes next from the image data.
struct LineCursor {
  std::span<const Pass> passes;
  size_t pass = 0;
  size_t last_pass = 0;  // the last pass with pixels
  int64_t line = 0;
  int64_t columns = 0, lines = 0;
  int32_t row_bytes = 0;  // of the pass's lines, without the filter type byte
  // The pass's columns on the screen and the bytes that hold them: the
  // filters take only left and upper neighbours, so no byte further right
  // need be reconstructed.
  int32_t shown_columns = 0, shown_bytes = 0;
  const Ihdr* header = nullptr;

  void start(const Ihdr& h) {
    header = &h;
    passes = png::passes(h);
    for (size_t p = 0; p < passes.size(); ++p) {
      if (passes[p].columns(h) > 0 && passes[p].lines(h) > 0) last_pass = p;
    }
    pass = 0;
    enter_pass();
  }
  // Moves to the next line; false once the lines still to come lie below the screen.
  bool advance() {
    if (++line == lines && pass < last_pass) {
      ++pass;
      enter_pass();
    }
    return pass < last_pass || screen_y() < kScreenLines;
  }
  int64_t screen_y() const { return passes[pass].y0 + line * passes[pass].dy; }

 private:
  // Settles on the first pass from `pass` on with pixels.
  void enter_pass() {
    for (;; ++pass) {
      columns = passes[pass].columns(*header);
      lines = columns > 0 ? passes[pass].lines(*header) : 0;
      if (lines > 0 || pass == last_pass) break;
    }
    line = 0;
    row_bytes = int32_t(png::row_bytes(columns, *header));
    const Pass& p = passes[pass];
    const int64_t on_screen =
        p.x0 >= kScreenColumns ? 0 : (kScreenColumns - p.x0 + p.dx - 1) / p.dx;
    shown_columns = int32_t(std::min(columns, on_screen));
    shown_bytes = int32_t(png::row_bytes(shown_columns, *header));
  }
};

// --- The viewers ---

void write_line(std::string_view text) {
  rt::write(text);
  rt::line_end();
}

void report(const String& file_name, std::string_view what) {
  rt::write(file_name.bytes());
  write_line(what);
}

void unknown_filter(uint8_t type) { write_line("was das: " + std::to_string(type)); }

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
    ihdr = {};  // no picture size until this file's header
    file_handle_ = xdos::FileOpen(file_name_, xdos::Access_Read);  // the viewers never write
    if (file_handle_ == 0) {
      rt::write("Error openning ");
      write_line(std::string_view(file_name_.view()));
      return;
    }
    // A file of fewer than 8 bytes is no PNG, whatever the buffer held.
    if (!read_exactly(file_handle_, buffer, 8) || !checkSig(buffer)) {
      report(file_name_, ": no png ");
    } else {
      chunk.data = memman::malloc_wrapper(kChunkBufferBytes);
      decode();
    }
    xdos::FileClose(file_handle_);
  }

  // Feeds the image data to the service, never asking for more than the rest
  // of the current filtered line, and shows each line once it is whole.
  void decode() {
    int32_t sPos = 0, dPos = 0, line_start = 0;
    do {
      // A used-up part is left after a call that took nothing from it and
      // gave nothing: while the service hands out output it still holds,
      // nothing more is read, so nothing after the image data's last byte.
      if (load_ui().sourceLen == 0 && !(have_image_data_ && sPos == part_len && produced_)) {
        if (!next_image_data()) return;
        sPos = 0;
      }
      if (dPos - line_start == cursor_.row_bytes + 1) {  // a whole filtered line
        if (!show_line()) return;
        line_start = dPos;
      }
      int32_t linePos = dPos - line_start;
      auto ui = load_ui();
      ui.source = chunk.data + uint32_t(sPos);
      ui.dest = uncompressed_data_ + uint32_t(linePos);
      ui.sourceLen = part_len - sPos;
      ui.destLen = cursor_.row_bytes + 1 - linePos;
      store_ui(ui);
      zlib::decompress_zlib_stream(this->ui());
      ui = load_ui();
      produced_ = ui.destLen > dPos;
      dPos = ui.destLen;
      sPos += ui.sourceLen;
    } while (size_ - dPos > 0);
    show_line();
  }

  // Unfilters the line in uncompressed_data as far as the screen shows it and
  // draws it; false once the rest of the picture lies below the screen.
  bool show_line() {
    const bool first = cursor_.line == 0;
    pc::profile::Scope stage(pc::profile::Stage::Unfilter);
    if (rgba8_) {
      getLine(uncompressed_data_, line_, first ? FarPtr{} : last_line_,
              int16_t(cursor_.shown_columns));
      stage.next(pc::profile::Stage::Output);
      draw_rgba8_line();
    } else {
      auto filtered = pc::mem().span(uncompressed_data_, uint32_t(cursor_.row_bytes) + 1);
      uint8_t* line = pc::mem().span(line_, uint32_t(cursor_.row_bytes)).data();
      const uint8_t* prior =
          first ? nullptr : pc::mem().span(last_line_, uint32_t(cursor_.row_bytes)).data();
      if (!filter::unfilter(filtered[0], filtered.data() + 1, line, prior, cursor_.shown_bytes,
                            filter_bpp(header_))) {
        unknown_filter(filtered[0]);
      }
      stage.next(pc::profile::Stage::Output);
      draw_pass_line(line);
    }
    std::swap(line_, last_line_);
    return cursor_.advance();
  }

  int32_t screen_y() const { return int32_t(cursor_.screen_y()); }

  void draw_rgba8_line() {
    const int32_t columns = cursor_.shown_columns;
    auto pixels = pc::mem().span(line_, uint32_t(4 * columns));
    kRgba8Screen(pixels.data(), columns, screen_line.data());
    banked_screen::draw_pixels(screen_y(), 0, 1, screen_line.data(), columns);
  }

  // Draws the pixels of a pass's line at their places on the screen.
  void draw_pass_line(const uint8_t* line) {
    if (cursor_.screen_y() >= kScreenLines) return;
    const Pass& pass = cursor_.passes[cursor_.pass];
    const int32_t count = cursor_.shown_columns;
    if (count == 0) return;
    format_.to_screen(line, count, screen_line.data());
    banked_screen::draw_pixels(screen_y(), pass.x0, pass.dx, screen_line.data(), count);
  }

  // Reads on to the next part of the viewer's image data, taking in the
  // header and palette on the way; false (with the reason written) when the
  // file is not one the viewer can show. At the end of the file the service
  // may still hold output for more lines: empty parts follow while it hands
  // some out.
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
        if (chunk.type_ == kHeaderType && have_header_) return reject(": IHDR repeated");
        if (file_end && !have_header_) return reject(": unexpected end of file");
        if (file_end) return next_image_data();
        if (chunk.size < 0) return reject(": chunk length out of range");
        if (chunk.type_ == kHeaderType && !take_header()) return false;
        if (chunk.type_ == kPaletteType && !take_palette()) return false;
      } while (!(chunk.type_ == image_type));
      if (!have_header_) return reject(": no IHDR before the image data");
      if (header_.colour_type == colour::palette && palette_entries_ < 0) {
        return reject(": palette image without PLTE");
      }
      if (decryption_ && chunk.size % int32_t(kCipherBlock) != 0) {
        return reject(": EDAT chunk not a whole number of cipher blocks");
      }
      have_image_data_ = true;
    }
    if (file_end) return next_image_data();
    if (decryption_) decryption_->decrypt_part();
    return true;
  }

  bool take_header() {
    if (chunk.size != kIhdrBytes) return reject(": IHDR damaged");
    if (std::string_view why = check_ihdr(ihdr); !why.empty()) return reject(why);
    have_header_ = true;
    size_ = image_data_bytes(header_);
    cursor_.start(header_);
    format_ = PixelFormat(header_);
    rgba8_ = header_.colour_type == colour::rgba && header_.bit_depth == 8 &&
             header_.interlace_method == 0;
    if (header_.colour_type == colour::grey && header_.bit_depth < 8)
      grey_levels(header_.bit_depth);
    auto line_bytes = int32_t(row_bytes(header_.width, header_));
    line_ = memman::malloc_wrapper(line_bytes);
    last_line_ = memman::malloc_wrapper(line_bytes);
    uncompressed_data_ = memman::malloc_wrapper(line_bytes + 1);
    if (!decryption_) vesa::InitVESAModus(kVesaMode);
    return true;
  }

  // A palette image's colours; other kinds' suggested palettes, and palettes
  // after the image data began, are passed over.
  bool take_palette() {
    if (!have_header_ || have_image_data_ || header_.colour_type != colour::palette) return true;
    if (chunk.size % 3 != 0) return reject(": PLTE length not a multiple of 3");
    if (chunk.size > 3 * kPaletteEntries) return reject(": PLTE with more than 256 entries");
    palette_entries_ = chunk.size / 3;
    auto rgb = pc::mem().span(chunk.data, uint32_t(chunk.size));
    for (size_t i = 0; i < size_t(kPaletteEntries); ++i) {
      bool listed = i < size_t(palette_entries_);
      colours[i] = listed ? std::array<uint8_t, 3>{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]}
                          : std::array<uint8_t, 3>{};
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
  bool have_image_data_ = false;
  bool produced_ = true;  // by the last decompression call
  const Ihdr& header_ = ihdr;  // the file's header, once have_header_
  int32_t size_ = 0;    // the bytes the image data decompress to
  bool rgba8_ = false;  // 8-bit RGBA without interlace: the fast path
  PixelFormat format_;
  int32_t palette_entries_ = -1;  // -1 before PLTE
  LineCursor cursor_;
  ByteArrayPtr uncompressed_data_, line_, last_line_;
};

void start_viewer(std::string_view data_type) {
  image_type = data_type;
  part_len = part_rest = 0;
  file_end = false;
  colours = {};
}

}  // namespace

Ihdr decode_ihdr(std::span<const uint8_t, kIhdrBytes> data) {
  return {big_endian(data.first(4)),
          big_endian(data.subspan(4, 4)),
          data[8],
          data[9],
          data[10],
          data[11],
          data[12]};
}

std::string_view check_ihdr(const Ihdr& h) {
  constexpr auto kLargest = uint32_t(std::numeric_limits<int32_t>::max());
  if (h.width == 0 || h.width > kLargest || h.height == 0 || h.height > kLargest) {
    return ": image size not supported";
  }
  if (channels(h.colour_type) == 0) return ": unknown colour type";
  if (!depth_allowed(h.colour_type, h.bit_depth))
    return ": bit depth not allowed for the colour type";
  if (h.compression_method != 0) return ": unknown compression method";
  if (h.filter_method != 0) return ": unknown filter method";
  if (h.interlace_method > 1) return ": unknown interlace method";
  if (row_bytes(h.width, h) > kMaxLineBytes || data_bytes(h) > kLargest) {
    return ": image size not supported";
  }
  return "";
}

int32_t image_data_bytes(const Ihdr& header) { return int32_t(data_bytes(header)); }

void init() {
  chunk = {};
  ihdr = {};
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
  part_rest = 0;
  if (!read_field(file_handle, chunk.size) || !read_exactly(file_handle, buffer, 4)) {
    chunk.size = 0;
    chunk.type_.assign(std::string_view("\0\0\0\0", 4));
    return;
  }
  chunk.type_.assign(
      std::string_view(reinterpret_cast<const char*>(pc::mem().span(buffer, 4).data()), 4));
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
    if (!read_exactly(file_handle, chunk.data, uint16_t(chunk.size))) return;
  }
  if (!read_field(file_handle, chunk.crc32)) return;
  if (chunk.type_ == kHeaderType && chunk.size == kIhdrBytes) {
    ihdr = decode_ihdr(pc::mem().span(chunk.data, kIhdrBytes).first<kIhdrBytes>());
  }
}

int32_t width() { return int32_t(ihdr.width); }
int32_t height() { return int32_t(ihdr.height); }
int32_t uncompressed_size() { return check_ihdr(ihdr).empty() ? image_data_bytes(ihdr) : 0; }

void getLine(ByteArrayPtr data, ByteArrayPtr line, ByteArrayPtr last_line, int16_t width) {
  uint32_t bytes = width > 0 ? 4u * uint32_t(width) : 0u;
  auto filtered = pc::mem().span(data, bytes + 1);
  uint8_t* out = pc::mem().span(line, bytes).data();
  const uint8_t* prior = last_line.is_nil() ? nullptr : pc::mem().span(last_line, bytes).data();
  if (!filter::unfilter_rgba8(filtered[0], filtered.data() + 1, out, prior, width)) {
    unknown_filter(filtered[0]);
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
