/*
 * Builds PNG files from generated RGBA images, runs the viewers on them inside an emulated PC and
 * compares the resulting screen with the image. libpng writes the files; their chunk lists can
 * then be taken apart to cut the image data differently, shorten the palette or encrypt the data.
 * Each viewer run gets a temporary drive holding the one file, and its results are copied out
 * before machine and drive disappear. Failures inside libpng are reported to the running test and
 * give an empty result, so callers get no exception.
 */
#include "png_fixtures.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <png.h>
#include <zlib.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "kwem/aes.h"
#include "kwem/memman.h"
#include "kwem/png.h"
#include "kwem/tools.h"
#include "kwem/vesa.h"
#include "kwem/xdos.h"
#include "kwem/zlib.h"
#include "pc/pc.h"
#include "support/libpng_read.h"
#include "support/temp_folder.h"

namespace png_fixtures {

namespace {

// The length of 21 takes in the literal's terminating zero after its 20 characters. The path must
// match the file that run_with_file writes to the drive.
constexpr std::string_view kFileName{"a:\\kwem\\flag_M7c.png", 21};

// libpng calls this repeatedly with successive pieces of the file, so it appends to the Bytes
// registered with png_set_write_fn.
void write_to(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

}  // namespace

// Gradients with patches of noise, so that different filters suit different parts of the image.
// The same seed gives the same picture in each run.
Image pattern_image(int width, int height, uint32_t seed) {
  Image image{width, height, Bytes(size_t(width) * size_t(height) * 4)};
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of such a generator repeat after short periods.
      uint8_t noise = uint8_t(state >> 24);
      uint8_t* p = &image.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      // The picture is divided into tiles of 7 by 5 pixels, and every third tile along a row or
      // column is noisy.
      bool noisy = ((x / 7 + y / 5) % 3) == 0;
      p[0] = uint8_t(x * 3 + y + (noisy ? noise : 0));
      p[1] = uint8_t(y * 2 - x + (noisy ? noise >> 1 : 0));
      // noise / 4 is at most 63, so alpha varies between 192 and 255 and is never fully
      // transparent.
      p[2] = uint8_t((x ^ y) + seed);
      p[3] = uint8_t(255 - noise / 4);
    }
  }
  return image;
}

Image solid_image(int width, int height, uint8_t value) {
  return {width, height, Bytes(size_t(width) * size_t(height) * 4, value)};
}

// `filter` is a PNG filter number from 0 to 4, used for all lines, or kAdaptive to let libpng
// choose line by line.
Bytes encode_png(const Image& image, int filter) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error jumps back to here, where the structures are released and the test is marked as
  // failed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the image";
    return {};
  }
  png_set_write_fn(png, &out, write_to, nullptr);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  static constexpr int kFilterFlags[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP,
                                         PNG_FILTER_AVG, PNG_FILTER_PAETH};
  png_set_filter(png, 0, filter == kAdaptive ? PNG_ALL_FILTERS : kFilterFlags[filter]);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, &image.rgba[size_t(y) * size_t(image.width) * 4]);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// `check_crc` set to false lets a file with wrong checksums be read. An unreadable file marks the
// test as failed and gives a default Image.
Image decode_png(const Bytes& file, bool check_crc) {
  const std::optional<test_support::LibpngPicture> decoded =
      test_support::libpng_as_shown(file, {.check_crc = check_crc});
  if (!decoded) {
    ADD_FAILURE() << "libpng could not read the image";
    return {};
  }
  return {int(decoded->width), int(decoded->height), decoded->pixels};
}

std::string describe(const Kind& kind) {
  return "colour type " + std::to_string(kind.colour_type) + ", " + std::to_string(kind.bit_depth) +
         " bits" + (kind.interlaced ? ", interlaced" : "") +
         (kind.palette_entries ? ", " + std::to_string(kind.palette_entries) + " colours" : "");
}

namespace {

// Indexed by PNG colour type, which must lie between 0 and 6. Types 1 and 5 do not exist and give
// 0; a palette pixel is a single index, hence 1 for type 3.
int channels_of(int colour_type) {
  static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
  return kChannels[colour_type];
}

// One line of the image in the file's sample layout (packed below 8 bits,
// big-endian at 16).
Bytes samples_of_line(const Image& image, int y, const Kind& kind) {
  const int channels = channels_of(kind.colour_type);
  const int depth = kind.bit_depth;
  // Rounded up to whole bytes: 5 grey pixels of 2 bits are 10 bits, and (10 + 7) / 8 gives 2
  // bytes. The line starts zeroed because packed samples are ORed into it.
  Bytes line((size_t(image.width) * size_t(channels * depth) + 7) / 8);
  size_t bit = 0;
  auto put = [&](uint32_t value) {
    if (depth == 16) {
      line[bit / 8] = uint8_t(value >> 8);
      line[bit / 8 + 1] = uint8_t(value);
    } else {
      // Fills each byte from its high end: at depth 2 with 2 bits already used, the shift is 8 - 2
      // - 2 = 4. `value` must fit in `depth` bits, or it would spill into its neighbours.
      line[bit / 8] |= uint8_t(value << (8 - depth - bit % 8));
    }
    bit += size_t(depth);
  };
  for (int x = 0; x < image.width; ++x) {
    const uint8_t* p = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
    // A 16-bit sample's low byte differs from its high byte, so cutting to
    // the high byte is seen.
    auto sample = [&](int k) {
      return depth == 16 ? uint32_t(p[k]) << 8 | uint8_t(p[(k + 1) % 4] ^ 0x5A)
                         : uint32_t(p[k]) >> (8 - depth);
    };
    switch (kind.colour_type) {
      case 0:
        put(sample(0));
        break;
      case 3:
        // Derives an index within the full palette for this depth: red 200 and green 13 give 197,
        // which at depth 2 becomes index 1.
        put(uint32_t(p[0] ^ p[1]) % (1u << depth));
        break;
      case 4:
        put(sample(0));
        put(sample(3));
        break;
      default:
        for (int k = 0; k < channels; ++k) put(sample(k));
    }
  }
  return line;
}

}  // namespace

Bytes encode_kind(const Image& image, const Kind& kind) {
  // Everything with a destructor comes before setjmp: libpng leaves by a
  // long jump.
  std::vector<Bytes> lines;
  // These pointers refer to the buffers in `lines`, which must stay unchanged until the image is
  // written.
  std::vector<png_bytep> rows;
  for (int y = 0; y < image.height; ++y) lines.push_back(samples_of_line(image, y, kind));
  for (Bytes& l : lines) rows.push_back(l.data());
  // libpng writes no index beyond the palette: the file gets every colour,
  // and its PLTE is cut to palette_entries afterwards.
  std::vector<png_color> palette;
  // Only colour type 3 gets a palette, with 2, 4, 16 or 256 colours by depth. Entry 1 is (10, 250,
  // 31); larger values wrap to a byte.
  for (int i = 0; kind.colour_type == 3 && i < std::min(256, 1 << kind.bit_depth); ++i) {
    palette.push_back({uint8_t(i * 7 + 3), uint8_t(255 - i * 5), uint8_t(i * 31)});
  }
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the image as " << describe(kind);
    return {};
  }
  png_set_write_fn(png, &out, write_to, nullptr);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), kind.bit_depth,
               kind.colour_type, kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_write_info(png, info);
  // Writes the whole image at once, because libpng goes over the rows several times when the file
  // is interlaced.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (kind.palette_entries == 0) return out;
  auto chunks = chunks_of(out);
  for (Chunk& c : chunks) {
    // Three bytes an entry, so 5 entries leave 15 bytes. The pixels keep their indexes, so some
    // may now point beyond the shortened palette.
    if (c.type == "PLTE") c.data.resize(size_t(kind.palette_entries) * 3);
  }
  return file_of(chunks);
}

namespace {

// Cuts `data` into chunks of `part` bytes, the last one shorter if need be, with `between` after
// each but the last: 20 bytes at 8 give 8, 8 and 4 with two insertions. `part` must not be 0, or
// the loop would not advance; empty data adds no chunk.
void append_parts(std::vector<Chunk>& out, const Bytes& data, const char* type, size_t part,
                  const std::vector<Chunk>& between) {
  for (size_t at = 0; at < data.size(); at += part) {
    size_t n = std::min(part, data.size() - at);
    out.push_back({type, Bytes(data.begin() + long(at), data.begin() + long(at + n))});
    if (at + n < data.size()) out.insert(out.end(), between.begin(), between.end());
  }
}

// Drops the IDAT chunks and splits the rest at the first of them: earlier chunks are returned,
// later ones go to `tail`, including any that stood between two IDATs. New image data can then be
// placed between the halves.
std::vector<Chunk> without_image_data(const std::vector<Chunk>& chunks, std::vector<Chunk>* tail) {
  std::vector<Chunk> head;
  bool seen = false;
  for (const Chunk& c : chunks) {
    if (c.type == "IDAT") {
      seen = true;
    } else {
      (seen ? *tail : head).push_back(c);
    }
  }
  return head;
}

}  // namespace

// The compressed stream stays the same byte for byte; only its division into IDAT chunks changes,
// with `between` placed in the gaps.
Bytes rechunked(const Bytes& file, size_t part, const std::vector<Chunk>& between) {
  auto chunks = chunks_of(file);
  std::vector<Chunk> tail;
  std::vector<Chunk> out = without_image_data(chunks, &tail);
  append_parts(out, test_support::joined_data(chunks, "IDAT"), "IDAT", part, between);
  out.insert(out.end(), tail.begin(), tail.end());
  return file_of(out);
}

// Bytes that differ from one another, so a mixed-up order is noticed: seed 1 gives 42, 53, 64 and
// so on.
KeyMaterial key_material(uint8_t seed) {
  KeyMaterial k{};
  for (size_t i = 0; i < k.size(); ++i) k[i] = uint8_t(seed * 37 + i * 11 + 5);
  return k;
}

// Replaces the image data with its AES-128-CBC encryption in EDAT chunks. The first 16 key bytes
// are the initialisation vector and the next 16 the cipher key. A decoy's image data goes in as
// ordinary IDAT chunks ahead of them, under this file's header, so it should have the same size
// and pixel format. `part` must be at least 16.
Bytes sealed(const Bytes& file, const KeyMaterial& key, size_t part, const Bytes* decoy) {
  auto chunks = chunks_of(file);
  Bytes plain = test_support::joined_data(chunks, "IDAT");
  // CBC needs whole 16-byte blocks: 33 bytes grow to 48, while 48 stay 48. The zeros come after
  // the end of the zlib stream, where inflating has already stopped.
  plain.resize((plain.size() + 15) / 16 * 16, 0);
  uint8_t aes_key[16];
  // Reverses the bytes within each 4-byte word: cipher key bytes 0 to 3 come from 19, 18, 17, 16,
  // and byte 4 from 23.
  for (size_t i = 0; i < 16; ++i) aes_key[i] = key[16 + (i / 4) * 4 + 3 - i % 4];
  Bytes cipher(plain.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, aes_key, key.data());
  // The data is already padded; OpenSSL's own padding would add another 16-byte block.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int n = 0, tail_n = 0;
  EVP_EncryptUpdate(ctx, cipher.data(), &n, plain.data(), int(plain.size()));
  EVP_EncryptFinal_ex(ctx, cipher.data() + n, &tail_n);
  EVP_CIPHER_CTX_free(ctx);
  cipher.resize(size_t(n + tail_n));

  std::vector<Chunk> tail;
  std::vector<Chunk> out = without_image_data(chunks, &tail);
  if (decoy) append_parts(out, test_support::joined_data(*decoy, "IDAT"), "IDAT", 8192, {});
  // Rounded down to whole cipher blocks, so a part of 100 gives chunks of 96 bytes and no block is
  // split between two chunks.
  append_parts(out, cipher, "EDAT", part / 16 * 16, {});
  out.insert(out.end(), tail.begin(), tail.end());
  return file_of(out);
}

// Runs `program` on a fresh machine whose drive A holds `file`. `prepare`, if given, gets the
// machine before it starts.
ViewerRun run_with_file(const Bytes& file, const std::function<void()>& program,
                        const std::function<void(pc::Pc&)>& prepare) {
  const test_support::TempFolder folder("viewer_drive");
  const std::filesystem::path& drive = folder.path();
  std::filesystem::create_directories(drive / "kwem");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // machine reads it.
  std::ofstream(drive / "kwem" / "flag_M7c.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  ViewerRun run;
  {
    pc::PcConfig config;
    config.drive_a = drive;
    pc::Pc pc(config);
    if (prepare) prepare(pc);
    pc::RunResult result = pc.run([&] {
      // The viewers are called directly and not through the main program, so the units are
      // initialised and the memory manager started here first.
      kwem::tools::init();
      kwem::aes::init();
      kwem::memman::init();
      kwem::vesa::init();
      kwem::xdos::init();
      kwem::zlib::init();
      kwem::png::init();
      kwem::memman::StartMemManager();
      pc::rt::OutputEcho echo;
      program();
      // Reached only when `program` returns normally; a run ended early leaves the field at its
      // initial value.
      run.mem_bank = kwem::vesa::mem_bank;
    });
    run.exit_code = result.exit_code;
    run.message = result.message;
    run.lines = result.echoed_lines;
    pc::Machine& m = pc.machine();
    // In text mode the framebuffer stays empty, which screen_difference reports as its own kind of
    // failure.
    if (m.video().mode == pc::Screen::Mode::Graphics) {
      auto fb = m.video().framebuffer();
      run.framebuffer.assign(fb.begin(), fb.end());
    }
  }
  return run;
}

ViewerRun run_plain_viewer(const Bytes& file) {
  return run_with_file(file, [] { kwem::png::read_png(kwem::xtypes::String(kFileName)); });
}

ViewerRun run_encrypted_viewer(const Bytes& file, const KeyMaterial& key) {
  // The viewer gets a copy, since it may write to the key buffer; key_after then shows what it
  // left there.
  KeyMaterial k = key;
  ViewerRun run = run_with_file(
      file, [&] { kwem::png::read_extended_png(kwem::xtypes::String(kFileName), k.data()); });
  run.key_after = k;
  return run;
}

// Returns an empty string when the picture matches, else a description of the first differing
// pixel. Only the part of the image that fits on the 1280 by 1024 screen is compared, and the
// screen beyond a smaller image is not looked at.
std::string screen_difference(const ViewerRun& run, const Image& image) {
  if (run.framebuffer.size() != 3840u * 1024u) return "the screen is not in graphics mode";
  int lines = std::min(image.height, 1024);
  int columns = std::min(image.width, 1280);
  for (int y = 0; y < lines; ++y) {
    for (int x = 0; x < columns; ++x) {
      const uint8_t* want = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
      // A screen line takes 1280 * 3 = 3840 bytes, so pixel (2, 1) starts at 3846. The screen
      // stores blue first and the image red first, hence the crossed indexes below.
      const uint8_t* got = &run.framebuffer[size_t(y) * 3840 + size_t(x) * 3];
      if (got[0] != want[2] || got[1] != want[1] || got[2] != want[0]) {
        std::ostringstream s;
        s << "pixel (" << x << ", " << y << ") is BGR " << int(got[0]) << "," << int(got[1]) << ","
          << int(got[2]) << ", libpng gives " << int(want[2]) << "," << int(want[1]) << ","
          << int(want[0]);
        return s.str();
      }
    }
  }
  return "";
}

}  // namespace png_fixtures
