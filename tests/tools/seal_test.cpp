// tovrek-seal, run as a user runs it; its files are checked with OpenSSL,
// zlib and libpng as the oracles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "keymap/cp437.h"
#include "keymap/german.h"
#include "keymap/utf8.h"
#include "support/libpng_read.h"
#include "support/png_chunks.h"
#include "tool_run.h"

namespace {

using namespace tool_test;
using test_support::append_chunk;
using test_support::big_endian32;
using test_support::chunks_of;
using test_support::kPngSignature;
using test_support::PngChunk;

// The directory comes from a build-time macro and need not exist. The sealing test checks each
// picture for existence before using it, and reports itself as skipped at its end when the
// directory is absent.
const fs::path kPngSuite = fs::path(TOVREK_SHARED_DIR) / "pngsuite";

// `input` becomes the tool's standard input. It carries the password line with --password-stdin
// and the picture's bytes when the input name is "-".
ToolRun run_seal(const std::vector<std::string>& args, const std::string& input = "") {
  return run_program(kSealTool, args, input);
}

// --- pictures --------------------------------------------------------------

struct Rgba {
  uint32_t width = 0;
  uint32_t height = 0;
  // Four bytes per pixel in the order R, G, B, A, rows from top to bottom without padding. The
  // size must be 4 * width * height, because pixel (x, y) is looked up at (y * width + x) * 4.
  Bytes pixels;
  bool operator==(const Rgba&) const = default;
};

// libpng's decode of a PNG file to 8-bit RGBA, the form the viewer shows:
// expanded, 16-bit samples stripped to 8, grey to RGB, opaque alpha added,
// interlacing undone. "EDAT" chunks are passed over. Empty on any error.
Rgba libpng_rgba(const Bytes& file) {
  std::optional<test_support::LibpngPicture> decoded =
      test_support::libpng_as_shown(file, {.pass_over_edat = true, .read_end = true});
  // A failed decode gives width 0, height 0 and no pixels. That never equals a real picture, so
  // comparisons fail by themselves; a test that uses the decode as its reference has to check the
  // width first.
  if (!decoded) return {};
  return {decoded->width, decoded->height, std::move(decoded->pixels)};
}

// The ASSERT inside returns from this helper only. The calling test is marked as failed but runs
// on with the file missing.
void write_png(const fs::path& path, const Rgba& image) {
  // libpng's simplified interface needs the structure zeroed and the version set before the call.
  // The row stride of 0 further down tells it that rows are packed without gaps.
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = image.width;
  out.height = image.height;
  out.format = PNG_FORMAT_RGBA;
  ASSERT_NE(png_image_write_to_file(&out, path.c_str(), 0, image.pixels.data(), 0, nullptr), 0);
}

// The picture as the tool seals it: composited onto black, opaque. (The
// compositing itself is checked against ImageMagick below.)
Rgba on_black(Rgba image) {
  for (size_t at = 0; at < image.pixels.size(); at += 4) {
    // Alpha is read before the loop changes the pixel, since the last step overwrites it with 255.
    const unsigned alpha = image.pixels[at + 3];
    for (size_t c = 0; c < 3; ++c) {
      // Adding 127 before dividing by 255 rounds to the nearest value: sample 100 with alpha 129
      // gives 12900 / 255 = 50.6, and (12900 + 127) / 255 = 51. With alpha 255 a sample comes out
      // unchanged, so calling this on an already opaque picture is harmless. The checks below rely
      // on that.
      image.pixels[at + c] = static_cast<uint8_t>((image.pixels[at + c] * alpha + 127) / 255);
    }
    image.pixels[at + 3] = 255;
  }
  return image;
}

// Gradients with noise, so that libpng picks several filters and the
// compressed data span several chunks.
Rgba test_picture(uint32_t width, uint32_t height, uint32_t seed) {
  // The seed is fixed by the caller and the generator is specified by the standard, so a test gets
  // the same picture in every run. Only the passwords vary.
  std::mt19937 random(seed);
  Rgba image{width, height, Bytes(size_t{4} * width * height)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4];
      // Noise goes into the 64-pixel tiles whose column and row numbers add up to a multiple of 3,
      // which leaves smooth areas between noisy ones.
      const bool noisy = (x / 64 + y / 64) % 3 == 0;
      // The sum can pass 255 and then wraps: in a picture 700 wide, x = 699 gives 254, and noise
      // of 31 makes 285, stored as 29. The wrap only adds more noise.
      p[0] = static_cast<uint8_t>(x * 255 / width + (noisy ? random() % 32 : 0));
      p[1] = static_cast<uint8_t>(y * 255 / height);
      p[2] = static_cast<uint8_t>((x ^ y) + seed);
      // Alpha runs from 255 down to 128 along the diagonals, so pixels are partly transparent but
      // never invisible, and compositing really changes colours.
      p[3] = static_cast<uint8_t>(255 - (x + y) % 128);
    }
  }
  return image;
}

// --- passwords -------------------------------------------------------------

// A password as the viewer's keyboard driver produces it (code page 437)
// and as the user writes it (UTF-8).
struct Password {
  // The two forms go different ways: the tool is given `utf8`, while the expected key is computed
  // from `typed`. A mistake in the tool's conversion therefore shows up as a wrong key.
  Bytes typed;
  std::string utf8;
};

// Builds the UTF-8 form from the typed bytes one character at a time. A byte above 0x7F becomes
// several UTF-8 bytes, so the two lengths can differ.
Password password_of(const Bytes& typed) {
  Password password{typed, ""};
  for (uint8_t c : typed) {
    keymap::append_utf8(password.utf8, keymap::cp437_to_unicode(c));
  }
  return password;
}

Password random_password(std::mt19937& random) {
  std::vector<uint8_t> typeable;
  for (int c = 0; c < 256; ++c) {
    // Bytes without a keystroke on the German keyboard are left out, because the tool refuses a
    // password that cannot be typed.
    if (keymap::german_keystroke(static_cast<uint8_t>(c))) {
      typeable.push_back(static_cast<uint8_t>(c));
    }
  }
  // The length is 1 to 40. Zero is excluded because the tool refuses an empty password, and
  // because one test changes the last byte.
  Bytes typed(1 + random() % 40);
  for (uint8_t& c : typed) {
    c = typeable[random() % typeable.size()];
  }
  return password_of(typed);
}

// Two lower-case digits per byte, high half first, the form in which the openssl command takes its
// key and initialisation vector.
std::string hex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// AES key and initialisation vector as the viewer takes them from the
// SHA-256 digest of the typed password.
struct ViewerKey {
  std::array<uint8_t, 16> key;
  std::array<uint8_t, 16> iv;
};

ViewerKey viewer_key(const Password& password) {
  std::array<uint8_t, 32> digest;
  // The digest covers the code page bytes, not the UTF-8 text. For pure ASCII the two are the
  // same; for any other character they give different keys.
  SHA256(password.typed.data(), password.typed.size(), digest.data());
  // The key is the second half of the digest with the bytes of each 32-bit word reversed: key[0]
  // is digest[19], key[3] is digest[16] and key[4] is digest[23]. The initialisation vector is the
  // first half in its natural order.
  constexpr std::array<int, 16> kKeyBytes = {19, 18, 17, 16, 23, 22, 21, 20,
                                             27, 26, 25, 24, 31, 30, 29, 28};
  ViewerKey key;
  for (size_t i = 0; i < 16; ++i) {
    key.key[i] = digest[kKeyBytes[i]];
    key.iv[i] = digest[i];
  }
  return key;
}

Bytes aes_cbc_decrypt(const Bytes& data, const ViewerKey& key) {
  // OpenSSL may write up to one block more than it is given, hence the 16 spare bytes. The result
  // is cut to the true length at the end.
  Bytes out(data.size() + 16);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  int length = 0;
  int final_length = 0;
  EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key.key.data(), key.iv.data());
  // Padding has to be off, because the last block ends in filler instead of the padding OpenSSL
  // would look for. With it on, the final call would reject the block or cut bytes from it.
  EVP_CIPHER_CTX_set_padding(context, 0);
  EVP_DecryptUpdate(context, out.data(), &length, data.data(), static_cast<int>(data.size()));
  EVP_DecryptFinal_ex(context, out.data() + length, &final_length);
  EVP_CIPHER_CTX_free(context);
  // With padding off the final call adds nothing, so for input of whole 16-byte blocks the output
  // is as long as the input.
  out.resize(static_cast<size_t>(length + final_length));
  return out;
}

// --- files -----------------------------------------------------------------

Bytes joined(const std::vector<PngChunk>& chunks, const std::string& type) {
  // Data are appended in file order, which matters because both the zlib stream and the cipher
  // chain run on across chunk borders. If no chunk has the type the result is empty, and that is
  // how the absence of IDAT is tested.
  Bytes data;
  for (const PngChunk& chunk : chunks) {
    if (chunk.type == type) {
      data.insert(data.end(), chunk.data.begin(), chunk.data.end());
    }
  }
  return data;
}

// Bytes of one filtered line of a picture with this IHDR.
size_t filtered_line(const Bytes& header) {
  // Samples per pixel, indexed by PNG colour type: grey 1, RGB 3, palette 1, grey with alpha 2,
  // RGBA 4. The zeros stand at 1 and 5, which are not PNG colour types. The modulo below keeps the
  // index inside the table for any header byte.
  static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
  const size_t bits = size_t{header[8]} * kChannels[header[9] % 7];
  // The bits are rounded up to whole bytes, and one byte is added for the filter type. A line of
  // 333 RGB pixels has 7992 bits, so 999 + 1 = 1000 bytes; 320 pixels at one bit each take 40 + 1
  // = 41.
  return (big_endian32(&header[0]) * bits + 7) / 8 + 1;
}

// Checks that `plain` is one zlib stream, followed by less than a block of
// filler, that inflates to the filtered lines of `expected` in the kind of
// the sealed file: wrapped into an ordinary PNG file with the sealed file's
// header (and palette), libpng decodes it to the pixels the viewer shows.
// Equal sizes, and no sample further than `tolerance` from the other's.
bool within(const Rgba& a, const Rgba& b, int tolerance) {
  // Sizes are compared first because the loop below uses one index for both pixel arrays.
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) {
    return false;
  }
  for (size_t at = 0; at < a.pixels.size(); ++at) {
    // The samples are widened to int so that a negative difference does not wrap before its
    // absolute value is taken.
    if (std::abs(int{a.pixels[at]} - int{b.pixels[at]}) > tolerance) return false;
  }
  return true;
}

// `tolerance`: 16-bit samples may round to the nearer 8-bit value instead
// of libpng's high byte.
void expect_filtered_lines_of(const Bytes& plain, const Rgba& expected, const Bytes& sealed,
                              int tolerance = 0) {
  // The sealed file supplies the header and palette, while `plain` supplies the image data.
  // Callers decrypt the EDAT data themselves, so this check works for any way of decrypting.
  const std::vector<PngChunk> chunks = chunks_of(sealed);
  ASSERT_FALSE(chunks.empty());
  const Bytes& header = chunks.front().data;
  ASSERT_EQ(header.size(), 13u);
  const size_t line = filtered_line(header);
  // One byte more than the lines need. A stream that is one byte too long then shows in
  // `total_out`, and a longer one ends without Z_STREAM_END.
  Bytes lines(line * expected.height + 1);
  z_stream z{};
  ASSERT_EQ(inflateInit(&z), Z_OK);
  // The cast is for zlib's declaration, whose input pointer is not const by default; inflate only
  // reads from it.
  z.next_in = const_cast<Bytef*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = lines.data();
  z.avail_out = static_cast<uInt>(lines.size());
  // Z_FINISH in a single call demands that the whole stream is present and fits the buffer;
  // anything else gives another result.
  const int result = inflate(&z, Z_FINISH);
  // Released before the assertions, since a failing ASSERT leaves the function at once. The
  // counters read below are plain fields of `z` and keep their values.
  inflateEnd(&z);
  ASSERT_EQ(result, Z_STREAM_END) << "the data are not one whole zlib stream";
  // What inflate did not consume is the filler that brings the data up to whole AES blocks. At
  // most 15 bytes are ever needed for that.
  EXPECT_LT(z.avail_in, 16u) << "more than a block follows the zlib stream";
  ASSERT_EQ(z.total_out, line * expected.height) << "the lines have the wrong size";
  for (uint32_t y = 0; y < expected.height; ++y) {
    // Each line starts with its filter type, and PNG defines only 0 to 4.
    ASSERT_LE(lines[y * line], 4) << "filter type of line " << y;
  }

  Bytes png(kPngSignature.begin(), kPngSignature.end());
  append_chunk(png, "IHDR", header);
  // libpng needs the palette before the image data when the colour type is 3. It is looked for
  // directly after IHDR, where the frame check also expects it.
  if (chunks.size() > 1 && chunks[1].type == "PLTE") append_chunk(png, "PLTE", chunks[1].data);
  // The unconsumed filler is cut off the end, so the IDAT chunk holds exactly the zlib stream.
  append_chunk(png, "IDAT", Bytes(plain.begin(), plain.end() - z.avail_in));
  append_chunk(png, "IEND", {});
  // `expected` may still have its alpha channel. Compositing it here lets callers pass either the
  // original picture or one that is already opaque.
  EXPECT_TRUE(within(libpng_rgba(png), on_black(expected), tolerance))
      << "the lines do not decode to the picture";
}

// The frame of an extended file: good CRCs, IHDR (w, h, and a kind the
// viewer shows without alpha: 8-bit RGB or grey, or a palette) first, PLTE
// with a palette, IEND last, and image data chunks the viewer can read.
void expect_extended_frame(const Bytes& file, const Rgba& picture, bool with_decoy) {
  // The assertions on size come before each access by position, because a failed EXPECT would let
  // the function run on and read past the end.
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8),
            (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  const std::vector<PngChunk> chunks = chunks_of(file);
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  const Bytes header = chunks.front().data;
  ASSERT_EQ(header.size(), 13u);
  EXPECT_EQ(big_endian32(&header[0]), picture.width);
  EXPECT_EQ(big_endian32(&header[4]), picture.height);
  // Bit depth and colour type are header bytes 8 and 9. They are tested as a pair, since a depth
  // below 8 is accepted only with a palette.
  const Bytes kind(header.begin() + 8, header.begin() + 10);
  const bool palette = kind[1] == 3;
  EXPECT_TRUE(kind == (Bytes{8, 2}) || kind == (Bytes{8, 0}) ||
              (palette && (kind[0] == 1 || kind[0] == 2 || kind[0] == 4 || kind[0] == 8)))
      << "bit depth " << int{kind[0]} << ", colour type " << int{kind[1]};
  // Compression, filter and interlace method. Interlaced input must therefore come out as a file
  // that is not interlaced.
  EXPECT_EQ(Bytes(header.begin() + 10, header.end()), (Bytes{0, 0, 0}));
  // A chunk costs 12 bytes besides its data, for length, type and CRC. IHDR has 13 bytes of data,
  // hence 25, and IEND has none.
  size_t other_bytes = 8 + 25 + 12;  // signature, IHDR, IEND
  if (palette) {
    ASSERT_EQ(chunks[1].type, "PLTE");
    // A palette entry is three bytes and the depth limits the number of entries: at depth 2 the
    // limit is 3 << 2 = 12 bytes, or four colours.
    EXPECT_LE(chunks[1].data.size(), size_t{3} << kind[0]);
    other_bytes += 12 + chunks[1].data.size();
  }
  size_t image_chunk_bytes = 0;
  for (const PngChunk& chunk : chunks) {
    EXPECT_TRUE(chunk.crc_good) << chunk.type;
    if (chunk.type == "EDAT") {
      // Every EDAT chunk holds whole AES blocks, so a reader can decrypt chunk by chunk without
      // carrying part of a block over.
      EXPECT_EQ(chunk.data.size() % 16, 0u);
    }
    if (chunk.type == "EDAT" || chunk.type == "IDAT") {
      // No image data chunk may be longer than 8192 bytes, and an empty one is not allowed either.
      EXPECT_LE(chunk.data.size(), 8192u);
      EXPECT_GT(chunk.data.size(), 0u);
      image_chunk_bytes += chunk.data.size() + 12;
    }
  }
  // All permitted chunks have been added up, so any other chunk, such as a text or time chunk,
  // makes the file longer than the sum.
  EXPECT_EQ(file.size(), other_bytes + image_chunk_bytes) << "unexpected chunks";
  // Plain image data must be there with a decoy and must be missing without one; both directions
  // are checked.
  EXPECT_EQ(joined(chunks, "IDAT").empty(), !with_decoy);
}

class SealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing tool gives one clear
    // message instead of many failed checks.
    ASSERT_TRUE(fs::exists(kSealTool)) << kSealTool << " is not built";
    const unsigned seed = std::random_device()();
    // Passwords differ from run to run. The seed is printed so that a failure can be repeated by
    // putting the same number in.
    std::cout << "password seed " << seed << "\n";
    random_.seed(seed);
  }

  // Seals `input` with a password file; expects success.
  Bytes seal(const fs::path& input, const Password& password, const std::string& decoy = "") {
    // The tool gets the UTF-8 form, and the line feed ends the password without belonging to it.
    write_bytes(dir_ / "password", password.utf8 + "\n");
    // Kept whole: the pictures of these tests are compared pixel for pixel.
    std::vector<std::string> args = {"--force", "--no-fit", "--password-file",
                                     (dir_ / "password").string()};
    if (!decoy.empty()) {
      args.insert(args.end(), {"--decoy", decoy});
    }
    args.insert(args.end(), {input.string(), (dir_ / "sealed.png").string()});
    const ToolRun run = run_seal(args);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the test goes on with whatever file is there.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return read_bytes(dir_ / "sealed.png");
  }

  // Writes the picture and returns its path, ready to pass to the tool. A second call with the
  // same name replaces the first file.
  fs::path picture_file(const std::string& name, const Rgba& picture) {
    write_png(dir_ / name, picture);
    return dir_ / name;
  }

  // Seeded in SetUp, so it must not be used before that. GoogleTest makes a new fixture object for
  // every test, so tests share neither generator nor directory object.
  std::mt19937 random_;
  TempDir dir_;
};

TEST_F(SealTest, SealedLinesDecryptAndInflateToLibpngsDecodeOfTheInput) {
  // A width of 4000 is the largest here; another test shows that 4001 is refused. Its three long
  // rows exercise the line length, the other picture the number of lines.
  std::vector<fs::path> inputs = {
      picture_file("wide.png", test_picture(700, 90, 1)),
      picture_file("widest.png", test_picture(4000, 3, 2)),
  };
  // Every colour type and bit depth, palettes with and without
  // transparency, interlacing, a one-pixel picture.
  for (const char* name :
       {"basn0g01.png", "basn0g16.png", "basn2c16.png", "basn3p04.png", "basi6a16.png",
        "basi4a08.png", "tbrn2c08.png", "tp1n3p08.png", "s01n3p01.png", "s09i3p02.png"}) {
    if (fs::exists(kPngSuite / name)) {
      inputs.push_back(kPngSuite / name);
    }
  }
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    const Password password = random_password(random_);
    const Bytes sealed = seal(input, password);
    const Rgba original = libpng_rgba(read_bytes(input));
    // Without this a picture libpng cannot read would become the reference with size 0 and blur
    // the cause of later failures.
    ASSERT_GT(original.width, 0u);
    expect_extended_frame(sealed, original, false);
    const Bytes encrypted = joined(chunks_of(sealed), "EDAT");
    // Byte 8 of the input's header is its bit depth. The tolerance of 1 applies only to 16-bit
    // input; everything else has to match exactly.
    const bool sixteen_bits = chunks_of(read_bytes(input)).front().data[8] == 16;
    expect_filtered_lines_of(aes_cbc_decrypt(encrypted, viewer_key(password)), original, sealed,
                             sixteen_bits ? 1 : 0);
  }
  if (!fs::exists(kPngSuite)) {
    // Placed after the loop so that the generated pictures are checked even when the suite is
    // missing.
    GTEST_SKIP() << "no " << kPngSuite << ": checked generated pictures only";
  }
}

TEST_F(SealTest, ChainRunsThroughAllChunksAndAnotherPasswordGivesNoise) {
  const Rgba picture = test_picture(640, 200, 3);
  const Password password = random_password(random_);
  const Bytes sealed = seal(picture_file("p.png", picture), password);
  const std::vector<PngChunk> chunks = chunks_of(sealed);
  // There must be at least three EDAT chunks, so that the second lies within the chain with data
  // on both sides.
  ASSERT_GT(std::count_if(chunks.begin(), chunks.end(),
                          [](const PngChunk& c) { return c.type == "EDAT"; }),
            2);
  // Decrypting the second chunk alone, chained to the last block of the
  // first, gives the same bytes as decrypting the whole chain.
  const Bytes& first = chunks[1].data;
  const Bytes& second = chunks[2].data;
  ASSERT_EQ(chunks[2].type, "EDAT");
  ViewerKey chained = viewer_key(password);
  // In CBC mode each block is combined with the encrypted block before it. The last 16 encrypted
  // bytes of the first chunk therefore serve as the initialisation vector for the second. Had the
  // tool restarted the chain in each chunk, the comparison below would fail.
  std::copy(first.end() - 16, first.end(), chained.iv.begin());
  const Bytes all = aes_cbc_decrypt(joined(chunks, "EDAT"), viewer_key(password));
  EXPECT_EQ(aes_cbc_decrypt(second, chained),
            Bytes(all.begin() + first.size(), all.begin() + first.size() + second.size()));

  Password other = password;
  // One changed bit in the password changes the whole digest, and with it both key and
  // initialisation vector. Only `typed` is altered, as `viewer_key` does not look at `utf8`.
  other.typed.back() ^= 1;
  const Bytes noise = aes_cbc_decrypt(joined(chunks, "EDAT"), viewer_key(other));
  z_stream z{};
  inflateInit(&z);
  Bytes out(1024);
  z.next_in = const_cast<Bytef*>(noise.data());
  z.avail_in = static_cast<uInt>(noise.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_NE(inflate(&z, Z_FINISH), Z_STREAM_END);
  inflateEnd(&z);
}

TEST_F(SealTest, OpensslCommandDecryptsTheImageDataToTheFilteredLines) {
  // A non-zero status from the shell means the command could not be run, so the test is skipped
  // instead of failing.
  if (std::system("openssl version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no openssl command";
  }
  const Rgba picture = test_picture(333, 120, 4);
  const Password password = random_password(random_);
  const Bytes sealed = seal(picture_file("p.png", picture), password);
  const Bytes encrypted = joined(chunks_of(sealed), "EDAT");
  write_bytes(dir_ / "edat.bin", std::string(encrypted.begin(), encrypted.end()));
  const ViewerKey key = viewer_key(password);
  // A second, independent decryption by the command line program, with the key and vector in hex.
  // -nopad corresponds to the padding being switched off in `aes_cbc_decrypt`.
  const ToolRun run =
      run_program("/bin/sh", {"-c", "openssl enc -d -aes-128-cbc -nopad -K " +
                                        hex(key.key.data(), 16) + " -iv " + hex(key.iv.data(), 16) +
                                        " -in " + (dir_ / "edat.bin").string() + " -out " +
                                        (dir_ / "plain.bin").string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  expect_filtered_lines_of(read_bytes(dir_ / "plain.bin"), picture, sealed);
}

TEST_F(SealTest, DecoyIsThePlainImageDataOfTheSameFile) {
  const Rgba secret = test_picture(300, 200, 5);
  const Rgba decoy = test_picture(300, 200, 6);
  const Password password = random_password(random_);
  const Bytes sealed =
      seal(picture_file("secret.png", secret), password, picture_file("decoy.png", decoy));
  expect_extended_frame(sealed, secret, true);
  // Exact equality is possible because PNG is lossless. It shows that a reader passing over EDAT
  // sees just the decoy.
  EXPECT_TRUE(libpng_rgba(sealed) == on_black(decoy))
      << "libpng does not read the decoy from the file";
  // The secret is still in the EDAT chunks of the same file. Both sets of lines are read with the
  // one IHDR, so secret and decoy must share size, bit depth and colour type.
  expect_filtered_lines_of(aes_cbc_decrypt(joined(chunks_of(sealed), "EDAT"), viewer_key(password)),
                           secret, sealed);
}

TEST_F(SealTest, SealedFilesTakeTheSmallestKindAndAreSmallerThanRgba) {
  // Each picture is given as 8-bit RGBA (what earlier versions sealed); the
  // sealed image data must be smaller and still decode to what the viewer
  // showed of the RGBA file.
  // Opaque: transparent pixels would be composited into other colours.
  const Rgba coloured = on_black(test_picture(320, 200, 8));
  Rgba grey = coloured;
  Rgba few_colours = coloured;
  Rgba two_colours = coloured;
  for (size_t at = 0; at < coloured.pixels.size(); at += 4) {
    // The red sample is copied to green and blue, which makes every pixel grey while keeping many
    // different levels.
    std::fill_n(&grey.pixels[at], 3, coloured.pixels[at]);
    few_colours.pixels[at] &= 0xC0;  // 4 x 4 x 4 colours at most
    few_colours.pixels[at + 1] &= 0xC0;
    few_colours.pixels[at + 2] &= 0xC0;
    // Red below 128 becomes black and anything else white, which leaves exactly two colours.
    std::fill_n(&two_colours.pixels[at], 3, coloured.pixels[at] < 128 ? 0 : 255);
  }
  struct Case {
    const char* what;
    // References, so the table holds no copies; the four pictures are locals that outlive it.
    const Rgba& picture;
    // Two colours fit a palette index of one bit. The picture with up to 64 colours is expected
    // with 8-bit indices, as 4 bits reach only 16 entries. Plain grey is expected without a
    // palette.
    Bytes kind;  // bit depth, colour type
  } cases[] = {
      {"coloured", coloured, {8, 2}},
      {"grey", grey, {8, 0}},
      {"64 colours", few_colours, {8, 3}},
      {"black and white", two_colours, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path input = picture_file(std::string(c.what) + ".png", c.picture);
    const Password password = random_password(random_);
    const Bytes sealed = seal(input, password);
    expect_extended_frame(sealed, c.picture, false);
    const Bytes header = chunks_of(sealed).front().data;
    EXPECT_EQ(Bytes(header.begin() + 8, header.begin() + 10), c.kind);
    const Bytes encrypted = joined(chunks_of(sealed), "EDAT");
    // The comparison is with the IDAT data libpng wrote for the same picture as RGBA. The sealed
    // data count their filler, so that is included in the size that must be smaller.
    EXPECT_LT(encrypted.size(), joined(chunks_of(read_bytes(input)), "IDAT").size());
    expect_filtered_lines_of(aes_cbc_decrypt(encrypted, viewer_key(password)), c.picture, sealed);
  }
}

TEST_F(SealTest, PasswordLineFromFileOrStdinGivesTheSameFile) {
  const fs::path input = picture_file("p.png", test_picture(64, 64, 7));
  // Mixes ASCII with bytes above 0x7F, whose UTF-8 form is longer. If the tool hashed the UTF-8
  // text, the decryption check below would fail.
  const Password password = password_of({'p', 0x81, 'r', '{', 0xE1, ' ', 'Z', 0x01});
  // Sealing the same picture with the same password gives identical bytes, and the comparisons
  // below depend on it.
  const Bytes expected = seal(input, password);
  expect_filtered_lines_of(
      aes_cbc_decrypt(joined(chunks_of(expected), "EDAT"), viewer_key(password)),
      test_picture(64, 64, 7), expected);
  const fs::path output = dir_ / "again.png";
  // No line end at all, a Windows line end, and a second line after the first. All must give the
  // same password, so neither the carriage return nor later lines may count.
  for (const std::string line_end : {"", "\r\n", "\nsecond line\n"}) {
    SCOPED_TRACE("line end " + ::testing::PrintToString(line_end));
    write_bytes(dir_ / "pw", password.utf8 + line_end);
    // --no-fit is left out here, unlike in `seal`. At 64 x 64 there is nothing to scale, so the
    // files are still equal.
    const ToolRun from_file = run_seal(
        {"--force", "--password-file", (dir_ / "pw").string(), input.string(), output.string()});
    ASSERT_EQ(from_file.exit_code, 0) << from_file.err;
    EXPECT_EQ(read_bytes(output), expected);
    const ToolRun from_stdin = run_seal(
        {"--force", "--password-stdin", input.string(), output.string()}, password.utf8 + line_end);
    ASSERT_EQ(from_stdin.exit_code, 0) << from_stdin.err;
    EXPECT_EQ(read_bytes(output), expected);
  }
}

TerminalRun run_on_terminal(const std::vector<std::string>& args,
                            const std::vector<std::string>& answers) {
  // The qualified name picks the helper of the same name in `tool_test`; this wrapper adds the
  // tool and the prompts to wait for.
  return tool_test::run_on_terminal(kSealTool, args, {"Password: ", "Password again: "}, answers);
}

TEST_F(SealTest, TerminalAsksTwiceWithoutEcho) {
  const fs::path input = picture_file("p.png", test_picture(32, 32, 8));
  const Password password = password_of({'G', 'e', 'h', 'e', 'i', 'm', 0x94, '!'});
  const Bytes expected = seal(input, password);
  const fs::path output = dir_ / "typed.png";

  // No --force is given, as the output does not exist yet.
  const TerminalRun typed =
      run_on_terminal({input.string(), output.string()}, {password.utf8, password.utf8});
  EXPECT_EQ(typed.exit_code, 0) << typed.transcript;
  EXPECT_NE(typed.transcript.find("Password: "), std::string::npos) << typed.transcript;
  EXPECT_NE(typed.transcript.find("again: "), std::string::npos) << typed.transcript;
  // The search uses only the leading ASCII letters, so an echo is found whatever encoding the
  // terminal uses for the seventh character.
  EXPECT_EQ(typed.transcript.find("Geheim"), std::string::npos) << "the password was echoed";
  EXPECT_EQ(read_bytes(output), expected);

  // The file of the first run has to go, or its presence would hide whether the second run wrote
  // one.
  fs::remove(output);
  const TerminalRun differing =
      run_on_terminal({input.string(), output.string()}, {password.utf8, password.utf8 + "x"});
  EXPECT_NE(differing.exit_code, 0);
  EXPECT_NE(differing.transcript.find("differ"), std::string::npos) << differing.transcript;
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(SealTest, BadInputIsRefusedAndLeavesNoFile) {
  write_png(dir_ / "good.png", test_picture(40, 30, 9));
  write_png(dir_ / "other_size.png", test_picture(40, 31, 9));
  // One pixel over the accepted width of 4000. The case for it passes --no-fit, so the width
  // reaches the check unscaled.
  write_png(dir_ / "too_wide.png", test_picture(4001, 1, 9));
  const Bytes good = read_bytes(dir_ / "good.png");
  // The signature and IHDR take 8 + 25 = 33 bytes, so 60 bytes keep a complete header and lose the
  // rest. The file is recognised as PNG and fails only while being read, which has its own
  // message.
  write_bytes(dir_ / "truncated.png", std::string(good.begin(), good.begin() + 60));
  write_bytes(dir_ / "text.png", "not a picture\n");
  write_bytes(dir_ / "pw", "tovrek\n");
  write_bytes(dir_ / "empty_pw", "");
  write_bytes(dir_ / "newline_pw", "\n");
  write_bytes(dir_ / "accent_pw", "caf\xC3\xA9\n");  // é: in code page 437, not on the keys
  write_bytes(dir_ / "euro_pw", "5\xE2\x82\xAC\n");  // €: not in code page 437
  write_bytes(dir_ / "tab_pw", "a\tb\n");            // Tab types nothing
  write_bytes(dir_ / "broken_pw", "ab\xC3\n");       // not UTF-8
  // One character more than the 255 that the error message names as the limit.
  write_bytes(dir_ / "long_pw", std::string(256, 'a') + "\n");
  write_bytes(dir_ / "sealed.png", "old file");
  // Taken after all input files are written and before the first run, so any new name can only
  // come from the tool.
  const std::vector<std::string> before = dir_.names();

  const auto in = [&](const std::string& name) { return (dir_ / name).string(); };
  const std::string out = in("sealed.png");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each row should fail for one reason, and the text tells which. The numbers in "character 4"
  // and "character 2" count characters from 1, not bytes. The row with only two file names gives
  // no password source, so the tool wants a terminal and finds none.
  const Case cases[] = {
      {{"--password-file", in("pw"), in("missing.png"), out}, "cannot open"},
      {{"--password-file", in("pw"), in("text.png"), out}, "is not a picture tovrek-seal reads"},
      {{"--password-file", in("pw"), in("truncated.png"), out}, "cannot read"},
      {{"--password-file", in("pw"), dir_.path().string(), out}, "folder"},
      {{"--password-file", in("pw"), "--no-fit", in("too_wide.png"), out}, "4001 pixels wide"},
      {{"--password-file", in("pw"), "--decoy", in("other_size.png"), in("good.png"), out},
       "same size"},
      {{"--password-file", in("pw"), "--decoy", in("text.png"), in("good.png"), out},
       "is not a picture tovrek-seal reads"},
      {{"--password-file", in("empty_pw"), in("good.png"), out}, "empty"},
      {{"--password-file", in("newline_pw"), in("good.png"), out}, "empty"},
      {{"--password-file", in("missing_pw"), in("good.png"), out}, "cannot open the password"},
      {{"--password-file", in("accent_pw"), in("good.png"), out}, "character 4"},
      {{"--password-file", in("euro_pw"), in("good.png"), out}, "character 2"},
      {{"--password-file", in("tab_pw"), in("good.png"), out}, "cannot be typed"},
      {{"--password-file", in("broken_pw"), in("good.png"), out}, "not valid UTF-8"},
      {{"--password-file", in("long_pw"), in("good.png"), out}, "longer than 255"},
      {{"--password-file", in("pw"), in("good.png"), in("no_such_folder/x.png")}, "cannot create"},
      {{"--password-file", in("pw"), in("good.png"), dir_.path().string()}, "not a regular file"},
      {{in("good.png"), out}, "terminal"},
      {{"--password", "tovrek", in("good.png"), out}, "never taken from the command line"},
      {{"--password-file", in("pw"), "--password-stdin", in("good.png"), out}, "not both"},
      {{"--password-file", in("pw"), in("good.png")}, "INPUT"},
      {{"--bogus", in("good.png"), out}, "unknown option"},
      {{"--password-file", in("pw"), "--no-fit", "--no-fit", in("good.png"), out},
       "--no-fit is given more than once"},
      {{"--password-file", in("pw"), "--fit", "--no-fit", in("good.png"), out}, "not both"},
  };
  for (const Case& c : cases) {
    // --force: a failure leaves even a file that may be replaced as it was.
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--force");
    SCOPED_TRACE(::testing::PrintToString(args));
    const ToolRun run = run_seal(args);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The list of names catches partly written or temporary files; the next check catches an
    // output that was overwritten in place.
    EXPECT_EQ(dir_.names(), before) << "a file was left behind";
    EXPECT_EQ(read_text(dir_ / "sealed.png"), "old file");
  }
}

TEST_F(SealTest, InspectListsChunksHeaderAndImageData) {
  // Secret and decoy have the same size and many colours, so the header must show 8-bit RGB, and
  // both kinds of image data are listed.
  const Rgba picture = test_picture(200, 100, 10);
  const Bytes sealed = seal(picture_file("secret.png", picture), random_password(random_),
                            picture_file("decoy.png", test_picture(200, 100, 11)));
  const std::string path = (dir_ / "sealed.png").string();
  const ToolRun run = run_seal({"--inspect", path});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const char* line :
       {"signature good\n", "IHDR  length 13  CRC good\n",
        "  width 200, height 100, bit depth 8, colour type 2, compression 0, filter 0, "
        "interlace 0\n",
        "IEND  length 0  CRC good\n", "plain image data (IDAT): yes",
        "encrypted image data (EDAT): yes"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << " missing in\n" << run.out;
  }
  const std::vector<PngChunk> chunks = chunks_of(sealed);
  for (const PngChunk& chunk : chunks) {
    // Built from the test's own parse of the file, so lengths reported by the tool are compared
    // chunk by chunk with an independent reading.
    const std::string line =
        chunk.type + "  length " + std::to_string(chunk.data.size()) + "  CRC good\n";
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
  }

  // One byte changed in the last EDAT chunk's data.
  Bytes damaged = sealed;
  // Counted from the end: IEND takes 12 bytes and the CRC of the chunk before it 4, so the next
  // byte back is that chunk's last data byte. Lengths stay as they were, so the file still splits
  // into the same chunks and only one CRC is wrong.
  damaged[damaged.size() - 12 - 4 - 1] ^= 0x40;
  write_bytes(dir_ / "damaged.png", std::string(damaged.begin(), damaged.end()));
  const ToolRun bad = run_seal({"--inspect", (dir_ / "damaged.png").string()});
  EXPECT_NE(bad.exit_code, 0);
  // The last chunk is IEND, so the damaged one is second from the end. The listing must still be
  // printed although the exit code reports failure.
  EXPECT_NE(bad.out.find("EDAT  length " + std::to_string(chunks[chunks.size() - 2].data.size()) +
                         "  CRC bad"),
            std::string::npos)
      << bad.out;

  // The decoy picture itself is an ordinary PNG file: inspecting it succeeds and reports that
  // there is no encrypted data.
  const ToolRun plain = run_seal({"--inspect", (dir_ / "decoy.png").string()});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_NE(plain.out.find("encrypted image data (EDAT): no"), std::string::npos) << plain.out;

  write_bytes(dir_ / "text.txt", "hello");
  const ToolRun text = run_seal({"--inspect", (dir_ / "text.txt").string()});
  EXPECT_NE(text.exit_code, 0);
  EXPECT_NE(text.out.find("signature bad"), std::string::npos) << text.out;
}

}  // namespace

namespace {

const std::string kLongPassword = "a long passphrase";
// ASCII characters have the same bytes in code page 437, so the text can be copied without
// conversion. It must stay below `kLongPassword`, since globals in one source file are initialised
// in the order they are written.
const Bytes kLongTyped(kLongPassword.begin(), kLongPassword.end());

bool have_imagemagick() { return fs::exists("/usr/bin/convert"); }

ToolRun imagemagick(const std::vector<std::string>& args) {
  return run_program("/usr/bin/convert", args);
}

// Each colour channel of `a` within `tolerance` of `b`'s; the mean
// difference in `mean`.
bool close_to(const Rgba& a, const Rgba& b, int tolerance, double* mean = nullptr) {
  if (a.width != b.width || a.height != b.height) return false;
  double total = 0;
  bool close = true;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const int difference = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    total += difference;
    // The loop does not stop at the first sample out of tolerance, because the mean has to cover
    // the whole picture. Alpha bytes count in both results.
    close = close && difference <= tolerance;
  }
  if (mean != nullptr) *mean = total / double(a.pixels.size());
  return close;
}

// A smooth picture, opaque, with bands of colour.
Rgba smooth_picture(uint32_t width, uint32_t height) {
  Rgba image{width, height, Bytes(size_t{4} * width * height)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / width);
      p[1] = static_cast<uint8_t>(y * 255 / height);
      // The sine keeps blue between 28 and 228, so it cannot wrap, and one full wave takes about
      // 314 pixels. The slow change suits the comparison of scaling filters.
      p[2] = static_cast<uint8_t>(128 + 100 * std::sin(x / 50.0));
      p[3] = 255;
    }
  }
  return image;
}

// A login file made by the real tovrek-digest.
fs::path login_file(const TempDir& dir, const std::string& name, const std::string& password) {
  // The digest tool reads the user name and the password as two lines from standard input. The
  // password must be the one a later --login run uses, or sealing is refused.
  const ToolRun run =
      run_program(kDigestTool, {"--output", (dir / name).string()}, "anna\n" + password + "\n");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return dir / name;
}

}  // namespace

// The picture as the user sees it, in the decoy's plain image data: the
// alpha channel composited onto the background, as ImageMagick flattens it.
TEST_F(SealTest, AlphaIsCompositedOntoTheBackgroundAsImageMagickFlattensIt) {
  if (!have_imagemagick()) GTEST_SKIP() << "no /usr/bin/convert (ImageMagick)";
  const fs::path input = picture_file("alpha.png", test_picture(120, 80, 12));
  write_bytes(dir_ / "pw", "a long passphrase\n");
  for (const char* colour : {"#3366cc", "white", "black"}) {
    SCOPED_TRACE(colour);
    // The same picture serves as secret and decoy, so the composited result can be read from the
    // plain image data without decrypting.
    const ToolRun run =
        run_seal({"--force", "--password-file", (dir_ / "pw").string(), "--background", colour,
                  "--decoy", input.string(), input.string(), (dir_ / "sealed.png").string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Alpha is switched off after flattening and PNG24 asks for 8-bit RGB, so the two files can be
    // compared sample by sample.
    const ToolRun flatten = imagemagick({input.string(), "-background", colour, "-flatten",
                                         "-alpha", "off", "PNG24:" + (dir_ / "flat.png").string()});
    ASSERT_EQ(flatten.exit_code, 0) << flatten.err;
    const Bytes sealed = read_bytes(dir_ / "sealed.png");
    const Rgba shown = libpng_rgba(sealed);
    // One step of difference per sample is allowed, since the two programs may round differently.
    EXPECT_TRUE(close_to(shown, libpng_rgba(read_bytes(dir_ / "flat.png")), 1));
    // The encrypted picture must show the same pixels as the plain one. `shown` is opaque already,
    // so compositing it once more inside the check changes nothing.
    expect_filtered_lines_of(
        aes_cbc_decrypt(joined(chunks_of(sealed), "EDAT"), viewer_key(password_of(kLongTyped))),
        shown, sealed);
  }
  // A colour name the tool does not know is an error in the options, reported with exit code 2,
  // where a refused login below gives 1.
  const ToolRun bad = run_seal({"--background", "mauve", input.string(), "x.png"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("--background needs"), std::string::npos) << bad.err;
}

// --fit scales down to the screen keeping the proportions, as ImageMagick's
// Mitchell filter in linear light does, give or take rounding.
TEST_F(SealTest, FitScalesDownToTheScreenLikeImageMagick) {
  if (!have_imagemagick()) GTEST_SKIP() << "no /usr/bin/convert (ImageMagick)";
  write_bytes(dir_ / "pw", "a long passphrase\n");
  struct Case {
    uint32_t width, height, fitted_width, fitted_height;
  };
  // One picture is limited by the width and one by the height. 300 * 1280 / 2600 = 147.7 gives 148
  // lines, and 500 * 1024 / 3000 = 170.7 gives 171 columns, so the free side is rounded to the
  // nearest pixel.
  for (const Case c : {Case{2600, 300, 1280, 148}, Case{500, 3000, 171, 1024}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const fs::path input = picture_file("big.png", smooth_picture(c.width, c.height));
    const ToolRun run =
        run_seal({"--force", "--fit", "--password-file", (dir_ / "pw").string(), "--decoy",
                  input.string(), input.string(), (dir_ / "sealed.png").string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Rgba fitted = libpng_rgba(read_bytes(dir_ / "sealed.png"));
    EXPECT_EQ(fitted.width, c.fitted_width);
    EXPECT_EQ(fitted.height, c.fitted_height);
    // The "!" makes ImageMagick use exactly the given size instead of working out its own
    // proportions. The first -colorspace goes to linear light before resizing and the second
    // returns to sRGB.
    const ToolRun resize =
        imagemagick({input.string(), "-colorspace", "RGB", "-filter", "Mitchell", "-resize",
                     std::to_string(c.fitted_width) + "x" + std::to_string(c.fitted_height) + "!",
                     "-colorspace", "sRGB", "PNG32:" + (dir_ / "peer.png").string()});
    ASSERT_EQ(resize.exit_code, 0) << resize.err;
    double mean = 0;
    // A tolerance of 255 can never be exceeded, so the return value says nothing here; the call is
    // made for the mean.
    close_to(fitted, libpng_rgba(read_bytes(dir_ / "peer.png")), 255, &mean);
    EXPECT_LT(mean, 1.5) << "mean difference from ImageMagick's scaled picture";
  }
}

// Every warning appears exactly when it should, on one line of its own.
TEST_F(SealTest, WarningsAppearExactlyWhenTheyShould) {
  write_png(dir_ / "opaque.png", smooth_picture(64, 48));
  write_png(dir_ / "other.png", test_picture(64, 48, 13));
  // The file is read back, composited and written again, so the decoy has no transparent pixels
  // that could confuse the cases about alpha.
  Rgba other_opaque = libpng_rgba(read_bytes(dir_ / "other.png"));
  write_png(dir_ / "other.png", on_black(other_opaque));
  write_png(dir_ / "alpha.png", test_picture(64, 48, 14));
  // Only the width passes 1280. Scaled down, the height is 20 * 1280 / 1300 = 19.7, which rounds
  // to the 20 in the message below.
  write_png(dir_ / "wide.png", smooth_picture(1300, 20));
  write_bytes(dir_ / "long_pw", "a long passphrase\n");
  write_bytes(dir_ / "short_pw", "kurz\n");
  const std::string login = login_file(dir_, "login", "a long passphrase").string();
  // The short password needs a login file of its own, since --login would otherwise refuse it
  // before the warning could be seen.
  const std::string short_login = login_file(dir_, "short_login", "kurz").string();
  const auto in = [&](const std::string& name) { return (dir_ / name).string(); };

  // The keys are short names for the warnings; each case lists the keys it expects. The texts are
  // parts of the messages, so other wording around them may change.
  const std::map<std::string, std::string> messages = {
      {"alpha", "has transparent pixels"},
      {"large", "shows its top-left 1280x1024 part"},
      {"fit", "down to 1280x20"},
      {"same", "the decoy is the same picture"},
      {"short", "shorter than 8 characters"},
      {"no decoy", "no --decoy"},
      {"no login", "without --login the password cannot be checked"},
  };
  struct Case {
    std::vector<std::string> args;
    std::set<std::string> expected;
  };
  // Giving --background silences the warning about transparency. The wide picture gives the same
  // warning with --fit and without any option, so scaling is the default, and only --no-fit leads
  // to the warning about the visible part.
  const Case cases[] = {
      {{"--login", login, "--decoy", in("other.png"), in("opaque.png")}, {}},
      {{"--decoy", in("other.png"), in("opaque.png")}, {"no login"}},
      {{"--login", login, in("opaque.png")}, {"no decoy"}},
      {{"--login", login, "--decoy", in("opaque.png"), in("opaque.png")}, {"same"}},
      {{"--login", login, "--decoy", in("other.png"), in("alpha.png")}, {"alpha"}},
      {{"--login", login, "--background", "white", "--decoy", in("other.png"), in("alpha.png")},
       {}},
      {{"--login", login, "--no-fit", in("wide.png")}, {"large", "no decoy"}},
      {{"--login", login, in("wide.png")}, {"fit", "no decoy"}},
      {{"--login", login, "--fit", in("wide.png")}, {"fit", "no decoy"}},
      {{"--login", short_login, "--password-file", in("short_pw"), "--decoy", in("other.png"),
        in("opaque.png")},
       {"short"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"--force"};
    // The long password is used unless the case names its own file, so the option is never given
    // twice.
    if (std::find(c.args.begin(), c.args.end(), "--password-file") == c.args.end()) {
      args.insert(args.end(), {"--password-file", in("long_pw")});
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(in("sealed.png"));
    const ToolRun run = run_seal(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const auto& [key, text] : messages) {
      // Compares found with expected for every known warning, so one that appears without reason
      // fails just like one that is missing.
      EXPECT_EQ(run.err.find(text) != std::string::npos, c.expected.count(key) == 1)
          << key << " in:\n"
          << run.err;
    }
    // One line per message, and the line that names the file written.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), long(c.expected.size()) + 1)
        << run.err;
  }
}

TEST_F(SealTest, LoginRefusesAPasswordItWouldNotAcceptAndWritesNothing) {
  const fs::path input = picture_file("p.png", smooth_picture(32, 32));
  const fs::path login = login_file(dir_, "login", "a long passphrase");
  // Differs from the right password only in the case of the last letter.
  write_bytes(dir_ / "wrong_pw", "a long passphrasE\n");
  write_bytes(dir_ / "right_pw", "a long passphrase\n");
  write_bytes(dir_ / "damaged", "tovrek login file\nnonsense\n");
  const std::vector<std::string> before = dir_.names();
  struct Case {
    std::string password_file, login, message;
  };
  // The first member is a file name inside the test directory and is joined to it below; the
  // second is already a full path.
  for (const Case& c : {Case{"wrong_pw", login.string(), "is not the one the login file"},
                        Case{"right_pw", (dir_ / "damaged").string(), "is damaged"},
                        Case{"right_pw", (dir_ / "missing").string(), "cannot read"}}) {
    SCOPED_TRACE(c.message);
    const ToolRun run =
        run_seal({"--login", c.login, "--password-file", (dir_ / c.password_file).string(),
                  input.string(), (dir_ / "sealed.png").string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // sealed.png did not exist when the names were taken, so an unchanged list proves that nothing
    // was written.
    EXPECT_EQ(dir_.names(), before);
  }
  // The counterpart with the matching password and an intact login file. It shows that the
  // refusals above come from those two and not from the other arguments.
  const ToolRun right =
      run_seal({"--login=" + login.string(), "--password-file=" + (dir_ / "right_pw").string(),
                input.string(), (dir_ / "sealed.png").string()});
  EXPECT_EQ(right.exit_code, 0) << right.err;
  EXPECT_TRUE(fs::exists(dir_ / "sealed.png"));
}

// "-" is standard input and output; --option=value is --option value.
TEST_F(SealTest, DashIsStandardInputAndOutputAndOptionsTakeEqualsSigns) {
  const fs::path input = picture_file("p.png", smooth_picture(50, 40));
  write_bytes(dir_ / "pw", "a long passphrase\n");
  const ToolRun by_name = run_seal(
      {"--password-file", (dir_ / "pw").string(), input.string(), (dir_ / "sealed.png").string()});
  ASSERT_EQ(by_name.exit_code, 0) << by_name.err;
  const Bytes png = read_bytes(input);
  // The first "-" reads the picture from standard input and the second writes the result to
  // standard output. The std::string carries its length, so zero bytes in the PNG data pass
  // through.
  const ToolRun piped = run_seal({"--password-file=" + (dir_ / "pw").string(), "-", "-"},
                                 std::string(png.begin(), png.end()));
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  // Byte for byte the same as the file written by name, so no message may be mixed into standard
  // output.
  EXPECT_TRUE(Bytes(piped.out.begin(), piped.out.end()) == read_bytes(dir_ / "sealed.png"));

  const ToolRun inspected = run_seal({"--inspect", "-"}, piped.out);
  EXPECT_EQ(inspected.exit_code, 0) << inspected.err;
  EXPECT_NE(inspected.out.find("encrypted image data (EDAT): yes"), std::string::npos);

  // Password and picture would both have to come from standard input. This is refused as an error
  // in the options, again with exit code 2.
  const ToolRun two_readers = run_seal({"--password-stdin", "-", "x.png"});
  EXPECT_EQ(two_readers.exit_code, 2);
  EXPECT_NE(two_readers.err.find("only one of the inputs"), std::string::npos) << two_readers.err;
}

TEST(ToolVersion, BothToolsTellTheirVersion) {
  for (const auto& [tool, name] :
       {std::pair{kSealTool, "tovrek-seal"}, std::pair{kDigestTool, "tovrek-digest"}}) {
    const ToolRun run = run_program(tool, {"--version"});
    EXPECT_EQ(run.exit_code, 0);
    // TOVREK_VERSION is a string literal joined to its neighbours by the compiler. The whole
    // output is compared, so no extra text is allowed.
    EXPECT_EQ(run.out, std::string(name) + " " TOVREK_VERSION "\n");
  }
}

// A crafted chunk type cannot send control codes to the terminal.
TEST_F(SealTest, InspectEscapesNonPrintableBytesOfChunkTypes) {
  // Built by hand because a normal PNG writer would not produce such types. There is no image data
  // in it, so the test looks only at the printed text and not at the exit code.
  Bytes file(kPngSignature.begin(), kPngSignature.end());
  append_chunk(file, "IHDR", Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0});
  // Four bytes: escape, "[", "2" and "J", the sequence that clears many terminals when printed as
  // it is.
  append_chunk(file, "\x1b[2J", Bytes{'x'});
  // Also four bytes: a letter, a backslash, the delete code 0x7F, and 0x9B, which lies above
  // ASCII.
  append_chunk(file, "a\\\x7f\x9b", {});
  append_chunk(file, "IEND", {});
  write_bytes(dir_ / "crafted.png", std::string(file.begin(), file.end()));
  const ToolRun run = run_seal({"--inspect", (dir_ / "crafted.png").string()});
  EXPECT_NE(run.out.find("\\x1b[2J  length 1"), std::string::npos) << run.out;
  // The backslash of the type comes out doubled, so a type that contains one cannot be mistaken
  // for an escaped byte.
  EXPECT_NE(run.out.find("a\\\\\\x7f\\x9b  length 0"), std::string::npos) << run.out;
  // Apart from line feeds only printable ASCII may appear. The test also rejects bytes from 0x80
  // up, whether char is signed and they are negative or unsigned and they exceed 0x7E.
  for (char c : run.out) {
    EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f))
        << "byte " << int(c) << " reached the terminal";
  }
}
