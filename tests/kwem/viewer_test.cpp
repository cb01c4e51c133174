// Both viewers end to end in the PC, with libpng's decode as the oracle.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "kwem/png.h"
#include "kwem/xtypes.h"
#include "pc/pc.h"
#include "png_fixtures.h"
#include "support/temp_folder.h"

namespace {

using namespace png_fixtures;

// One picture to show: its size, the forced filter type or kAdaptive, and the number of bytes in
// each image data chunk.
struct Case {
  int width, height, filter;
  size_t part;
};

std::string describe(const Case& c) {
  return std::to_string(c.width) + "x" + std::to_string(c.height) + " filter " +
         std::to_string(c.filter) + " parts of " + std::to_string(c.part);
}

// The parts lie around the 8192 bytes that the chunk buffer takes: 8193 is just too long for it
// and 65536 far too long, while parts of 1 give every compressed byte its own chunk. 4000 is the
// widest 8-bit RGBA picture the viewers accept; 4001 is refused in
// MalformedFilesEndWithTheirMessage.
const Case kCases[] = {
    {64, 40, 0, 8192},          {64, 40, 1, 8192},  {64, 40, 2, 8192},
    {64, 40, 3, 8192},          {64, 40, 4, 8192},  {64, 40, kAdaptive, 8192},
    {1, 30, kAdaptive, 8192},   {17, 23, 4, 8192},  {1280, 6, kAdaptive, 8192},
    {4000, 3, kAdaptive, 8192}, {300, 1, 4, 8192},  {1, 1, 0, 8192},
    {200, 150, kAdaptive, 1},   {200, 150, 4, 100}, {400, 300, kAdaptive, 8193},
    {400, 300, 3, 65536},
};

// Looks for a part of a line, as the messages can have other text such as the file name in front.
bool wrote(const ViewerRun& run, std::string_view text) {
  return std::ranges::any_of(
      run.lines, [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

std::string lines_of(const ViewerRun& run) {
  std::string all;
  for (const auto& l : run.lines) all += "[" + l + "]";
  return all;
}

TEST(PlainViewer, ShowsWhatLibpngDecodes) {
  for (const Case& c : kCases) {
    // Adding the filter to the seed gives the 64 x 40 cases different pictures, so a screen kept
    // from another case could not pass.
    Image image = pattern_image(c.width, c.height, uint32_t(c.width + c.filter));
    Bytes file = rechunked(encode_png(image, c.filter), c.part);
    ViewerRun run = run_plain_viewer(file);
    EXPECT_EQ(run.exit_code, 0) << describe(c) << run.message;
    // A run that goes well writes nothing, so an empty list stands for "no message".
    EXPECT_TRUE(run.lines.empty()) << describe(c) << lines_of(run);
    EXPECT_EQ(screen_difference(run, decode_png(file)), "") << describe(c);
  }
}

// Chunks of other types are skipped, also one of 9000 bytes that the buffer cannot hold. An IEND
// between the data does not end the picture either: the viewer goes on until the image data are
// complete.
TEST(PlainViewer, PassesOverChunksBetweenImageData) {
  Image image = pattern_image(120, 90, 7);
  std::vector<Chunk> between = {
      {"tEXt", Bytes{'a', 0, 'b'}}, {"zzZz", Bytes(9000, 1)}, {"IEND", {}}};
  for (size_t part : {size_t(100), size_t(8193)}) {
    Bytes file = rechunked(encode_png(image), part, between);
    ViewerRun run = run_plain_viewer(file);
    // The source picture serves as the measure here, because 8-bit RGBA is stored without loss and
    // the PNG standard wants IDAT chunks in one unbroken row.
    EXPECT_EQ(screen_difference(run, image), "") << part;
    EXPECT_TRUE(run.lines.empty()) << lines_of(run);
  }
}

// The screen holds 3840 * 1024 = 3932160 bytes, exactly 60 banks of 65536. The last pixel
// therefore fills bank 59 to its end, and the bank number steps on to 60 although nothing is drawn
// there.
TEST(PlainViewer, AFullScreenPictureEndsInBank60) {
  Image image = pattern_image(1280, 1024, 3);
  ViewerRun run = run_plain_viewer(encode_png(image));
  EXPECT_EQ(screen_difference(run, image), "");
  EXPECT_EQ(run.mem_bank, 60);
}

// The screen is 1280 x 1024, so 476 lines of the tall picture and 220 columns of the wide one fall
// outside it.
TEST(PlainViewer, ATallOrWidePictureIsClippedToTheScreen) {
  Image tall = pattern_image(16, 1500, 4);
  ViewerRun run = run_plain_viewer(encode_png(tall));
  EXPECT_EQ(screen_difference(run, tall), "");
  Image wide = pattern_image(1500, 5, 5);
  run = run_plain_viewer(encode_png(wide));
  EXPECT_EQ(screen_difference(run, wide), "");
  // Each filter alone, where the columns past the edge are never reconstructed.
  for (int filter = 0; filter <= 4; ++filter) {
    // Leaving those columns out is allowed because a filter looks only to the left, above and
    // above left, so no visible pixel depends on one beyond the right edge.
    run = run_plain_viewer(encode_png(wide, filter));
    EXPECT_EQ(screen_difference(run, wide), "") << "filter " << filter;
  }
}

// The raw data are 64 lines of 257 bytes, nearly all zero, so a few compressed bytes stand for
// long stretches of output. Losing even one small chunk would keep the white pixel, the last of
// 16448 bytes, off the screen.
TEST(PlainViewer, ASmallBlackImageInTinyChunksDecodesCompletely) {
  // Black but for the very last pixel, which shows only if every byte came.
  Image black = solid_image(64, 64, 0);
  std::fill(black.rgba.end() - 4, black.rgba.end(), 255);
  for (size_t part : {size_t(1), size_t(2), size_t(3)}) {
    ViewerRun run = run_plain_viewer(rechunked(encode_png(black, 0), part));
    EXPECT_TRUE(run.lines.empty()) << part << lines_of(run);
    EXPECT_EQ(screen_difference(run, black), "") << part;
  }
}

// Bytes after IEND are never read, though the service may still hold output
// for many lines when the image data's input is all taken: a picture that
// inflates to far more than its stream, plain and sealed.
TEST(BothViewers, BytesAfterTheLastChunkLeaveThePictureWhole) {
  // Read as a chunk, these bytes would give a length with its top bit set, which ends in a
  // message; no lines written means they were left alone.
  const Bytes after(16, 0xFF);
  Image sparse = solid_image(1, 200, 0);
  for (size_t i = 0; i < sparse.rgba.size(); i += 28) sparse.rgba[i] = uint8_t(i);
  for (const Image& image : {sparse, pattern_image(33, 70, 2)}) {
    const Bytes plain = encode_png(image, 0);
    Bytes file = plain;
    file.insert(file.end(), after.begin(), after.end());
    ViewerRun run = run_plain_viewer(file);
    EXPECT_TRUE(run.lines.empty()) << lines_of(run);
    EXPECT_EQ(screen_difference(run, decode_png(plain)), "");

    KeyMaterial key = key_material(9);
    Bytes sealed_file = sealed(plain, key, 8192);
    // Appended after sealing, so that the extra bytes stay outside the encrypted chunks.
    sealed_file.insert(sealed_file.end(), after.begin(), after.end());
    run = run_encrypted_viewer(sealed_file, key);
    EXPECT_TRUE(run.lines.empty()) << lines_of(run);
    EXPECT_EQ(screen_difference(run, decode_png(plain)), "");
  }
}

TEST(EncryptedViewer, ShowsTheSamePicturesAfterAValidLogin) {
  for (const Case& c : kCases) {
    Image image = pattern_image(c.width, c.height, uint32_t(c.width + c.filter));
    Bytes plain = encode_png(image, c.filter);
    KeyMaterial key = key_material(uint8_t(c.width));
    // An EDAT chunk holds whole cipher blocks, so a part below 16 is raised to one block. Larger
    // parts are rounded down by sealed: 100 becomes 96 and 8193 becomes 8192.
    Bytes file = sealed(plain, key, std::max<size_t>(c.part, 16));
    ViewerRun run = run_encrypted_viewer(file, key);
    EXPECT_EQ(run.exit_code, 0) << describe(c) << run.message;
    EXPECT_TRUE(run.lines.empty()) << describe(c) << lines_of(run);
    EXPECT_EQ(screen_difference(run, decode_png(plain)), "") << describe(c);
  }
}

// In CBC each cipher block is the chaining value for the next, also from one EDAT chunk to the
// next. After the whole picture the first 16 bytes of the key material must hold the last cipher
// block, and the key words behind them must be unchanged.
TEST(EncryptedViewer, TheChainingValueEndsAsTheLastCipherBlockAndTheKeyStays) {
  Image image = pattern_image(50, 50, 9);
  KeyMaterial key = key_material(1);
  Bytes file = sealed(encode_png(image), key, 4096);
  Bytes last_edat;
  for (const Chunk& c : chunks_of(file)) {
    // Overwritten at each EDAT chunk, so the last one remains.
    if (c.type == "EDAT") last_edat = c.data;
  }
  ViewerRun run = run_encrypted_viewer(file, key);
  // The key material says something about the full chain only if the whole picture was decrypted,
  // hence the assert first.
  ASSERT_EQ(screen_difference(run, image), "");
  EXPECT_TRUE(std::equal(run.key_after.begin(), run.key_after.begin() + 16, last_edat.end() - 16));
  EXPECT_TRUE(std::equal(run.key_after.begin() + 16, run.key_after.end(), key.begin() + 16));
}

TEST(EncryptedViewer, AWrongKeyShowsNoiseAndEndsCleanly) {
  Image image = pattern_image(50, 50, 9);
  Bytes file = sealed(encode_png(image), key_material(1), 4096);
  KeyMaterial swapped = key_material(1);
  // Swaps the chaining value with the key words, which gives a different key of the same form.
  std::rotate(swapped.begin(), swapped.begin() + 16, swapped.end());
  ViewerRun run = run_encrypted_viewer(file, swapped);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(screen_difference(run, image), "");
}

// One file has one IHDR for both pictures, so they must be of the same size. The plain viewer
// takes the IDAT chunks and passes over EDAT, the encrypted one the other way round, and the two
// kinds must never be mixed into one stream.
TEST(BothViewers, AFileWithBothKindsShowsOnePictureEach) {
  Image secret = pattern_image(90, 60, 11);
  Image decoy = pattern_image(90, 60, 12);
  Bytes decoy_file = encode_png(decoy);
  KeyMaterial key = key_material(2);
  Bytes file = sealed(encode_png(secret), key, 8192, &decoy_file);
  EXPECT_EQ(screen_difference(run_plain_viewer(file), decoy), "");
  EXPECT_EQ(screen_difference(run_encrypted_viewer(file, key), secret), "");
}

// To the plain viewer EDAT is just another chunk to pass over, so it looks for image data until
// the file runs out.
TEST(PlainViewer, AFileWithOnlyEncryptedDataEndsAtTheEndOfTheFile) {
  Bytes file = sealed(encode_png(pattern_image(20, 20, 1)), key_material(3), 8192);
  ViewerRun run = run_plain_viewer(file);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(wrote(run, ": unexpected end of file")) << lines_of(run);
}

}  // namespace

namespace {

// PNG numbers have their high byte first: 4001 = 0x0FA1 is written as 0, 0, 0x0F, 0xA1. Four bytes
// from `at` must exist.
void set_be32(Bytes& data, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) data[at + i] = uint8_t(v >> (24 - 8 * i));
}

// The file with its IHDR fields set by hand.
Bytes with_header(const Bytes& file, uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t colour = 6,
                  uint8_t interlace = 0) {
  auto chunks = chunks_of(file);
  // Within IHDR the width is at 0, the height at 4, then depth, colour type, compression, filter
  // and interlace method from 8 to 12. Bytes 10 and 11 keep their values. The reference changes
  // the chunk in place, so file_of sees the new fields.
  Bytes& ihdr = chunks[0].data;
  set_be32(ihdr, 0, w);
  set_be32(ihdr, 4, h);
  ihdr[8] = depth;
  ihdr[9] = colour;
  ihdr[12] = interlace;
  return file_of(chunks);
}

// `change` gets the chunks without the signature and may edit, add or remove them; chunk 0 is IHDR
// in the files made here.
Bytes with_chunks(const Bytes& file, const std::function<void(std::vector<Chunk>&)>& change) {
  auto chunks = chunks_of(file);
  change(chunks);
  return file_of(chunks);
}

// An 8-bit palette image whose PLTE chunk holds `bytes` bytes.
Bytes with_palette_bytes(const Bytes& file, size_t bytes) {
  return with_chunks(with_header(file, 40, 40, 8, 3), [&](auto& c) {
    // PLTE goes right behind IHDR, as it has to come before the image data.
    c.insert(c.begin() + 1, Chunk{"PLTE", Bytes(bytes, 9)});
  });
}

// The file cut after its first image data chunk, with `tail` appended.
Bytes cut_after_first_image_data(const Bytes& file, const Bytes& tail) {
  auto chunks = chunks_of(file);
  // Starts behind the signature. Each chunk takes 12 bytes besides its data: length, type and CRC
  // at 4 bytes each. The cut thus falls right after the CRC of the first image data chunk.
  size_t at = 8;
  for (const Chunk& c : chunks) {
    at += 12 + c.data.size();
    if (c.type == "IDAT" || c.type == "EDAT") break;
  }
  Bytes out(file.begin(), file.begin() + long(at));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// A one-line picture whose filter type byte is `type`.
Bytes with_filter_type(uint8_t type) {
  Bytes raw = {type, 10, 20, 30, 40};
  // compress needs room for the worst case and puts the real length into `len`, to which the
  // buffer is cut afterwards.
  uLongf len = compressBound(uLong(raw.size()));
  Bytes z(len);
  compress(z.data(), &len, raw.data(), uLong(raw.size()));
  z.resize(len);
  // Only the IHDR of this 1 x 1 RGBA picture is used; it fits the raw line of one type byte and
  // four sample bytes.
  auto chunks = chunks_of(encode_png(pattern_image(1, 1, 1)));
  return file_of({chunks[0], {"IDAT", z}, {"IEND", {}}});
}

// Shared by picture_for and run_viewer, which must agree on the key for the sealed picture to
// decode.
const KeyMaterial kMalformedKey = key_material(5);

// The same picture as both viewers read it: plain, or with its image data
// sealed as EDAT.
Bytes picture_for(bool encrypted, const Bytes& plain) {
  // 496 is 31 cipher blocks, the most that fit into the 500-byte parts used for the plain form.
  return encrypted ? sealed(plain, kMalformedKey, 496) : plain;
}

ViewerRun run_viewer(bool encrypted, const Bytes& file) {
  return encrypted ? run_encrypted_viewer(file, kMalformedKey) : run_plain_viewer(file);
}

}  // namespace

// The size cases sit at two limits. A line may hold 16000 bytes of pixels: 4000 RGBA pixels pass,
// while 4001, or 2001 of 16 bits a sample, do not. The whole image data must fit a signed 32-bit
// number: 4000 RGBA pixels or 128000 one-bit pixels both give 16001 bytes a line, and 140000 such
// lines make 2240140000, above 2147483647.
TEST(BothViewers, MalformedFilesEndWithTheirMessage) {
  using Make = std::function<Bytes(const Bytes&)>;
  const Bytes ihdr_text = {'I', 'H', 'D', 'R'};
  // `make` damages a good file in one place and `message` is the text expected from it. The makers
  // work on chunks by position or on whole bytes, not on the type IDAT, so the same table serves
  // the plain and the sealed form.
  struct Malformed {
    const char* what;
    Make make;  // from a good file of the viewer's form
    const char* message;
  } cases[] = {
      {"signature only", [](const Bytes& g) { return Bytes(g.begin(), g.begin() + 8); },
       ": unexpected end of file"},
      {"ends in IHDR", [](const Bytes& g) { return Bytes(g.begin(), g.begin() + 20); },
       ": unexpected end of file"},
      {"ends in the data",
       [](const Bytes& g) { return Bytes(g.begin(), g.begin() + long(g.size() / 2)); },
       ": unexpected end of file"},
      {"length top bit",
       [](const Bytes& g) {
         Bytes f = g;
         // The signature takes 8 bytes and the IHDR chunk 4 + 4 + 13 + 4 = 25, so byte 33 is the
         // high byte of the next chunk's length.
         f[33] = 0x80;  // the first chunk after IHDR
         return f;
       },
       ": chunk length out of range"},
      {"no IHDR",
       [](const Bytes& g) { return with_chunks(g, [](auto& c) { c.erase(c.begin()); }); },
       ": no IHDR before the image data"},
      {"two IHDR",
       [](const Bytes& g) { return with_chunks(g, [](auto& c) { c.insert(c.begin(), c[0]); }); },
       ": IHDR repeated"},
      {"short IHDR",
       [](const Bytes& g) { return with_chunks(g, [](auto& c) { c[0].data.resize(12); }); },
       ": IHDR damaged"},
      {"IHDR of 8 bytes",
       [](const Bytes& g) { return with_chunks(g, [](auto& c) { c[0].data.resize(8); }); },
       ": IHDR damaged"},
      {"width 0", [](const Bytes& g) { return with_header(g, 0, 8); },
       ": image size not supported"},
      {"width 4001", [](const Bytes& g) { return with_header(g, 4001, 8); },
       ": image size not supported"},
      {"16-bit RGBA 2001 wide", [](const Bytes& g) { return with_header(g, 2001, 8, 16); },
       ": image size not supported"},
      {"height 0", [](const Bytes& g) { return with_header(g, 8, 0); },
       ": image size not supported"},
      {"negative height", [](const Bytes& g) { return with_header(g, 8, 0xFFFFFFFF); },
       ": image size not supported"},
      {"negative width and height",
       [](const Bytes& g) { return with_header(g, 0xFFFFFFFF, 0x80000000); },
       ": image size not supported"},
      {"size beyond 32 bits", [](const Bytes& g) { return with_header(g, 4000, 140000); },
       ": image size not supported"},
      {"1-bit size beyond 32 bits",
       [](const Bytes& g) { return with_header(g, 128000, 140000, 1, 0); },
       ": image size not supported"},
      {"colour type 5", [](const Bytes& g) { return with_header(g, 8, 8, 8, 5); },
       ": unknown colour type"},
      {"16-bit palette", [](const Bytes& g) { return with_header(g, 8, 8, 16, 3); },
       ": bit depth not allowed for the colour type"},
      {"4-bit RGB", [](const Bytes& g) { return with_header(g, 8, 8, 4, 2); },
       ": bit depth not allowed for the colour type"},
      {"interlace method 2", [](const Bytes& g) { return with_header(g, 8, 8, 8, 6, 2); },
       ": unknown interlace method"},
      {"palette without PLTE", [](const Bytes& g) { return with_header(g, 40, 40, 8, 3); },
       ": palette image without PLTE"},
      {"PLTE of 10 bytes", [](const Bytes& g) { return with_palette_bytes(g, 10); },
       ": PLTE length not a multiple of 3"},
      {"PLTE of 257 entries", [](const Bytes& g) { return with_palette_bytes(g, 771); },
       ": PLTE with more than 256 entries"},
      // A short read must not leave older bytes to pass for a chunk's
      // length, type or CRC: "IHDR" as a lone length field at the end, or as
      // the CRC of the last chunk, is no chunk.
      {"IHDR as a trailing length field",
       [&](const Bytes& g) { return cut_after_first_image_data(g, ihdr_text); },
       ": unexpected end of file"},
      {"IHDR as the last CRC",
       [&](const Bytes& g) {
         Bytes f = cut_after_first_image_data(g, {});
         // The viewers do not check CRCs, so the chunk itself is still accepted. The image data
         // are incomplete, though, and the search for more must meet the end of the file and not
         // take these four bytes for a type.
         std::copy(ihdr_text.begin(), ihdr_text.end(), f.end() - 4);
         return f;
       },
       ": unexpected end of file"},
      {"a second IHDR that the file ends in",
       [](const Bytes& g) {
         Bytes tail = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
         // 4000 x 4000 is a size the viewers accept, so the message can come only from the
         // repetition, and it must come before the complaint about the file's end.
         Bytes wider = chunks_of(with_header(g, 4000, 4000))[0].data;
         tail.insert(tail.end(), wider.begin(), wider.end());  // and no CRC
         return cut_after_first_image_data(g, tail);
       },
       ": IHDR repeated"},
  };
  for (bool encrypted : {false, true}) {
    Bytes good = picture_for(encrypted, rechunked(encode_png(pattern_image(40, 40, 2)), 500));
    for (const Malformed& m : cases) {
      ViewerRun run = run_viewer(encrypted, m.make(good));
      // A damaged file is no failure of the program: each case writes its message and still exits
      // with 0.
      EXPECT_EQ(run.exit_code, 0) << m.what << run.message;
      EXPECT_TRUE(wrote(run, m.message)) << m.what << (encrypted ? " (EDAT)" : "") << lines_of(run);
    }
    // The filter type lies inside the compressed data, out of reach of the edits to chunks above,
    // so it needs a picture of its own.
    ViewerRun run = run_viewer(encrypted, picture_for(encrypted, with_filter_type(5)));
    EXPECT_TRUE(wrote(run, "was das: 5")) << lines_of(run);
  }
}

TEST(BothViewers, DamagedImageDataEndsCleanly) {
  Bytes file = rechunked(encode_png(pattern_image(100, 100, 3)), 700);
  auto chunks = chunks_of(file);
  for (Chunk& c : chunks) {
    // Overwrites 100 bytes in the middle of each chunk, which needs at least 200 bytes in every
    // one, the last included. The zlib header at the start of the first chunk stays as it was, so
    // inflating begins normally.
    if (c.type == "IDAT") std::fill(c.data.begin() + 100, c.data.begin() + 200, 0xA5);
  }
  ViewerRun run = run_plain_viewer(file_of(chunks));
  EXPECT_EQ(run.exit_code, 0) << run.message;
  // Damage in the stream has no message of its own: the picture stays incomplete and the viewer
  // runs into the end of the file.
  EXPECT_TRUE(wrote(run, ": unexpected end of file")) << lines_of(run);
}

TEST(EncryptedViewer, AnEdatChunkOfPartBlocksIsRejected) {
  KeyMaterial key = key_material(4);
  auto chunks = chunks_of(sealed(encode_png(pattern_image(30, 30, 1)), key, 160));
  for (Chunk& c : chunks) {
    if (c.type == "EDAT") {
      // A full chunk of 160 bytes is ten cipher blocks; 157 bytes are nine blocks and 13 bytes
      // over. One such chunk is enough, hence the break.
      c.data.resize(c.data.size() - 3);
      break;
    }
  }
  ViewerRun run = run_encrypted_viewer(file_of(chunks), key);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(wrote(run, ": EDAT chunk not a whole number of cipher blocks")) << lines_of(run);
}

TEST(BothViewers, TheViewersMessages) {
  Bytes good = encode_png(pattern_image(4, 4, 1));
  ViewerRun run = run_with_file(good, [] {
    kwem::png::read_png(kwem::xtypes::String(std::string_view("a:\\nope.png\0", 12)));
  });
  // The name passed to read_png is part of the message. Its view is 12 bytes long to take in the
  // closing zero.
  EXPECT_TRUE(wrote(run, "Error openning a:\\nope.png")) << lines_of(run);

  Bytes not_png = good;
  // Byte 1 of the signature is 'P'; one wrong byte is enough for the file to be refused.
  not_png[1] = 'Q';
  run = run_plain_viewer(not_png);
  EXPECT_TRUE(wrote(run, "a:\\kwem\\flag_M7c.png")) << lines_of(run);
  EXPECT_TRUE(wrote(run, ": no png ")) << lines_of(run);
  // Seven bytes of the signature: the eighth the buffer may hold is not read.
  run = run_plain_viewer(Bytes(good.begin(), good.begin() + 7));
  EXPECT_TRUE(wrote(run, ": no png ")) << lines_of(run);

  // Applied to the PC before the program starts, so the viewer meets the older VESA version at its
  // first query.
  auto no_vesa = [](pc::Pc& pc) { pc.vesa().identity().version = 0x0101; };
  run = run_with_file(
      good, [] { kwem::png::read_png(kwem::xtypes::String("x")); }, no_vesa);
  // The list is compared as a whole: "x" names no file, yet no message about opening it appears,
  // so the graphics mode is settled before the file is touched. The PC stays in text mode, which
  // leaves the framebuffer empty.
  EXPECT_EQ(run.lines, std::vector<std::string>{"VESA Mode $11b:FALSE"});
  EXPECT_TRUE(run.framebuffer.empty());
}

namespace {

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty result, not
// an error.
Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// Both viewers show the file as libpng decodes it (CRCs ignored, as the
// viewers ignore them); "" when they do.
std::string shown_differently(const Bytes& file) {
  // The measure is taken from the plain file and used for both viewers, since sealing changes only
  // how the image data are stored.
  Image want = decode_png(file, false);
  KeyMaterial key = key_material(uint8_t(file.size()));
  for (bool encrypted : {false, true}) {
    ViewerRun run =
        encrypted ? run_encrypted_viewer(sealed(file, key, 4096), key) : run_plain_viewer(file);
    std::string where = encrypted ? " (EDAT)" : "";
    // The first difference ends the comparison: the exit code, then any line written, then the
    // pixels. The suffix tells which viewer it was.
    if (run.exit_code != 0) return run.message + where;
    if (!run.lines.empty()) return lines_of(run) + where;
    if (std::string d = screen_difference(run, want); !d.empty()) return d + where;
  }
  return "";
}

// The fifteen pairs of colour type and bit depth that PNG allows. Palettes keep their full 2^depth
// entries, and the interlace flag is set by the test.
const Kind kEveryKind[] = {
    {0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
    {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16},
};

}  // namespace

TEST(BothViewers, ShowEveryKindAsLibpngDecodesIt) {
  // Odd widths for every depth below 8, pictures narrower than an Adam7
  // block, and one pixel.
  const std::pair<int, int> sizes[] = {{13, 9}, {5, 3}, {1, 1}, {35, 20}};
  // Taken by value, so that setting `interlaced` does not change the table.
  for (Kind kind : kEveryKind) {
    for (bool interlaced : {false, true}) {
      kind.interlaced = interlaced;
      for (auto [w, h] : sizes) {
        Bytes file = encode_kind(pattern_image(w, h, uint32_t(w * kind.bit_depth)), kind);
        EXPECT_EQ(shown_differently(file), "") << describe(kind) << " " << w << "x" << h;
      }
    }
  }
}

TEST(BothViewers, LargePicturesOfOtherKindsAreClippedAtTheScreen) {
  struct Case {
    Kind kind;
    int width, height;
  } cases[] = {
      {{2, 8, true}, 1290, 1030},  // interlaced, both ways beyond the screen
      {{0, 1, false}, 20000, 4},   // 2 500 bytes a line: within the line limit
      {{6, 16, false}, 1500, 10},
      {{3, 4, true}, 7, 1100},
  };
  // The first picture goes 10 columns and 6 lines past the screen, so clipping has to work on the
  // final position of a pixel, not on its place within a pass. The last is narrower than an Adam7
  // block and 76 lines too tall.
  for (const Case& c : cases) {
    Bytes file = encode_kind(pattern_image(c.width, c.height, 3), c.kind);
    EXPECT_EQ(shown_differently(file), "") << describe(c.kind) << " " << c.width << "x" << c.height;
  }
}

TEST(BothViewers, APaletteIndexBeyondTheEntriesShowsBlack) {
  // Eight-bit indices reach up to 255 but only ten colours exist, so an index from 10 on has no
  // entry.
  Kind few{3, 8, false, 10};
  Bytes file = encode_kind(pattern_image(30, 30, 8), few);
  EXPECT_EQ(shown_differently(file), "");
  ViewerRun run = run_plain_viewer(file);
  Image want = decode_png(file);
  int black = 0;
  // The comparison binds more loosely than the sums, so each pixel whose red, green and blue are
  // all 0 adds 1.
  for (size_t i = 0; i < want.rgba.size(); i += 4)
    black += want.rgba[i] + want.rgba[i + 1] + want.rgba[i + 2] == 0;
  // Without such pixels the test would pass and prove nothing about indices out of range.
  EXPECT_GT(black, 0) << "the picture should use indices beyond its ten colours";
}

TEST(BothViewers, ShowTheValidFilesOfPngSuite) {
  std::filesystem::path suite = std::filesystem::path(TOVREK_SHARED_DIR) / "pngsuite";
  if (!std::filesystem::is_directory(suite)) GTEST_SKIP() << "no PngSuite at " << suite;
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    std::string name = entry.path().filename().string();
    // Names that start with 'x' are the suite's corrupt files, which have a test of their own
    // below.
    if (name[0] == 'x' || entry.path().extension() != ".png") continue;
    ++seen;
    EXPECT_EQ(shown_differently(read_file(entry.path())), "") << name;
  }
  // Guards against a folder that is there but nearly empty, where the loop would pass without
  // checking much.
  EXPECT_GT(seen, 100);
}

TEST(BothViewers, ShowWhatImageMagickWrites) {
  const std::filesystem::path convert = "/usr/bin/convert";
  if (!std::filesystem::exists(convert)) GTEST_SKIP() << "no ImageMagick at " << convert;
  test_support::TempFolder folder("viewer-magick");
  // The fixed seed makes the noise repeatable. The odd width of 301 leaves the last byte of a line
  // partly used at low bit depths.
  const std::string source = "-seed 7 -size 301x77 plasma:red-blue +noise Gaussian";
  struct Form {
    const char *options, *format;
  } forms[] = {
      {"", "PNG24"},                           // 8-bit RGB
      {"-colors 200", "PNG8"},                 // palette
      {"-colorspace Gray -depth 8", "PNG"},    // grey
      {"-colorspace Gray -depth 16", "PNG"},   // 16-bit grey
      {"-type Bilevel", "PNG"},                // 1-bit grey
      {"-depth 16", "PNG48"},                  // 16-bit RGB
      {"-interlace PNG", "PNG24"},             // interlaced RGB
      {"-interlace PNG -colors 200", "PNG8"},  // interlaced palette
      {"", "PNG32"},                           // RGBA
  };
  int n = 0;
  for (const Form& form : forms) {
    std::string out = (folder / (std::to_string(n++) + ".png")).string();
    std::string command = convert.string() + " " + source + " " + form.options + " " + form.format +
                          ":" + out + " 2>/dev/null";
    // A conversion that fails stops the test here, as there would be no picture to compare.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(shown_differently(read_file(out)), "") << command;
  }
}

TEST(BothViewers, TheCorruptFilesOfPngSuiteEndWithAMessage) {
  std::filesystem::path suite = std::filesystem::path(TOVREK_SHARED_DIR) / "pngsuite";
  if (!std::filesystem::is_directory(suite)) GTEST_SKIP() << "no PngSuite at " << suite;
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    std::string name = entry.path().filename().string();
    if (name[0] != 'x' || entry.path().extension() != ".png") continue;
    Bytes file = read_file(entry.path());
    ++seen;
    // Only a CRC is wrong in these; the viewers do not check CRCs.
    if (name.starts_with("xcs") || name.starts_with("xhd")) {
      EXPECT_EQ(shown_differently(file), "") << name;
      continue;
    }
    // These files go to the encrypted viewer as they are, not sealed. It finds no EDAT in them, so
    // it must end with a message even where the damage is only in the IDAT data.
    for (bool encrypted : {false, true}) {
      ViewerRun run =
          encrypted ? run_encrypted_viewer(file, key_material(0)) : run_plain_viewer(file);
      EXPECT_EQ(run.exit_code, 0) << name << run.message;
      EXPECT_FALSE(run.lines.empty()) << name;
    }
  }
  EXPECT_GT(seen, 0);
}

TEST(BothViewers, ShowWhatPillowWrites) {
  const std::string python = "/usr/bin/python3";
  // A status other than 0 covers both a missing interpreter and a missing module; either way the
  // test is skipped.
  if (std::system((python + " -c 'import PIL' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no Pillow for " << python;
  }
  test_support::TempFolder folder("viewer-pillow");
  // Pillow's own PNG writer: every mode it saves, palettes of 2, 4, 16 and
  // 200 colours (stored in 1, 2, 4 and 8 bits), 16-bit grey, an odd size.
  const char* script = R"(
import sys
from PIL import Image
d, w, h = sys.argv[1], 57, 31
rgb = Image.new('RGB', (w, h))
rgb.putdata([((x * 9 + y * 3) % 256, (x * y) % 256, (x ^ y) * 5 % 256)
             for y in range(h) for x in range(w)])
rgb.save(d + '/rgb.png')
rgb.convert('RGBA').save(d + '/rgba.png')
rgb.convert('L').save(d + '/l.png')
rgb.convert('LA').save(d + '/la.png')
rgb.convert('1').save(d + '/1.png')
for n in (2, 4, 16, 200):
    rgb.quantize(colors=n).save(d + '/p%d.png' % n)
grey16 = Image.new('I;16', (w, h))
grey16.putdata([(x * 1151 + y * 2003) % 65536 for y in range(h) for x in range(w)])
grey16.save(d + '/l16.png')
)";
  // The shell gets the script between double quotes, so the script itself must keep to single
  // quotes and avoid dollar signs, backticks and backslashes. The folder is passed unquoted as
  // sys.argv[1] and so may not contain spaces.
  std::string command = python + " -c \"" + script + "\" " + folder.path().string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    ++seen;
    EXPECT_EQ(shown_differently(read_file(entry.path())), "") << entry.path().filename();
  }
  // Five files of the simple modes, four palettes and the 16-bit grey one; a lower count would
  // mean that a save was lost.
  EXPECT_EQ(seen, 10);
}

TEST(BothViewers, AnInterlacedPictureIsDrawnPassByPass) {
  // Image data that hold only Adam7's first pass (every eighth pixel of
  // every eighth line) and end: those pixels stand at their places, the
  // others are not drawn yet.
  Image image = pattern_image(64, 64, 5);
  // Eight lines of a filter type byte and eight RGB pixels, 8 * 25 = 200 bytes, with none of the
  // six later passes.
  Bytes raw;
  for (int y = 0; y < 64; y += 8) {
    raw.push_back(0);  // filter type None
    for (int x = 0; x < 64; x += 8) {
      const uint8_t* p = &image.rgba[size_t(y * 64 + x) * 4];
      raw.insert(raw.end(), p, p + 3);
    }
  }
  uLongf length = compressBound(uLong(raw.size()));
  Bytes z(length);
  compress(z.data(), &length, raw.data(), uLong(raw.size()));
  z.resize(length);
  // 64 x 64, depth 8, colour type 2 and interlace method 1, written by hand because the data
  // behind it are deliberately incomplete.
  Bytes header = {0, 0, 0, 64, 0, 0, 0, 64, 8, 2, 0, 0, 1};
  Bytes file = file_of({{"IHDR", header}, {"IDAT", z}, {"IEND", {}}});
  for (bool encrypted : {false, true}) {
    ViewerRun run = run_viewer(encrypted, picture_for(encrypted, file));
    EXPECT_TRUE(wrote(run, ": unexpected end of file")) << lines_of(run);
    ASSERT_EQ(run.framebuffer.size(), 3840u * 1024u);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        // The screen has 3840 bytes a line and 3 a pixel, so pixel (8, 8) is at 8 * 3840 + 24 =
        // 30744.
        const uint8_t* got = &run.framebuffer[size_t(y) * 3840 + size_t(x) * 3];
        const uint8_t* p = &image.rgba[size_t(y * 64 + x) * 4];
        bool drawn = x % 8 == 0 && y % 8 == 0;
        // Screen order is blue, green, red. A pixel that belongs to a later pass must still be
        // black, which also rules out filling whole blocks from the first pass.
        Bytes want = drawn ? Bytes{p[2], p[1], p[0]} : Bytes{0, 0, 0};
        ASSERT_EQ(Bytes(got, got + 3), want) << x << ", " << y << (encrypted ? " (EDAT)" : "");
      }
    }
  }
}
