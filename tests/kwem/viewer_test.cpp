// Both viewers end to end in the PC, with libpng's decode as the oracle.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "kwem/png.h"
#include "kwem/xtypes.h"
#include "pc/pc.h"
#include "png_fixtures.h"

namespace {

using namespace png_fixtures;

struct Case {
  int width, height, filter;
  size_t part;
};

std::string describe(const Case& c) {
  return std::to_string(c.width) + "x" + std::to_string(c.height) + " filter " +
         std::to_string(c.filter) + " parts of " + std::to_string(c.part);
}

const Case kCases[] = {
    {64, 40, 0, 8192},          {64, 40, 1, 8192},  {64, 40, 2, 8192},
    {64, 40, 3, 8192},          {64, 40, 4, 8192},  {64, 40, kAdaptive, 8192},
    {1, 30, kAdaptive, 8192},   {17, 23, 4, 8192},  {1280, 6, kAdaptive, 8192},
    {4000, 3, kAdaptive, 8192}, {300, 1, 4, 8192},  {1, 1, 0, 8192},
    {200, 150, kAdaptive, 1},   {200, 150, 4, 100}, {400, 300, kAdaptive, 8193},
    {400, 300, 3, 65536},
};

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
    Image image = pattern_image(c.width, c.height, uint32_t(c.width + c.filter));
    Bytes file = rechunked(encode_png(image, c.filter), c.part);
    ViewerRun run = run_plain_viewer(file);
    EXPECT_EQ(run.exit_code, 0) << describe(c) << run.message;
    EXPECT_TRUE(run.lines.empty()) << describe(c) << lines_of(run);
    EXPECT_EQ(screen_difference(run, decode_png(file)), "") << describe(c);
  }
}

TEST(PlainViewer, PassesOverChunksBetweenImageData) {
  Image image = pattern_image(120, 90, 7);
  std::vector<Chunk> between = {
      {"tEXt", Bytes{'a', 0, 'b'}}, {"zzZz", Bytes(9000, 1)}, {"IEND", {}}};
  for (size_t part : {size_t(100), size_t(8193)}) {
    Bytes file = rechunked(encode_png(image), part, between);
    ViewerRun run = run_plain_viewer(file);
    EXPECT_EQ(screen_difference(run, image), "") << part;
    EXPECT_TRUE(run.lines.empty()) << lines_of(run);
  }
}

TEST(PlainViewer, AFullScreenPictureEndsInBank60) {
  Image image = pattern_image(1280, 1024, 3);
  ViewerRun run = run_plain_viewer(encode_png(image));
  EXPECT_EQ(screen_difference(run, image), "");
  EXPECT_EQ(run.mem_bank, 60);
}

TEST(PlainViewer, ATallOrWidePictureIsClippedToTheScreen) {
  Image tall = pattern_image(16, 1500, 4);
  ViewerRun run = run_plain_viewer(encode_png(tall));
  EXPECT_EQ(screen_difference(run, tall), "");
  Image wide = pattern_image(1500, 5, 5);
  run = run_plain_viewer(encode_png(wide));
  EXPECT_EQ(screen_difference(run, wide), "");
}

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

TEST(EncryptedViewer, ShowsTheSamePicturesAfterAValidLogin) {
  for (const Case& c : kCases) {
    Image image = pattern_image(c.width, c.height, uint32_t(c.width + c.filter));
    Bytes plain = encode_png(image, c.filter);
    KeyMaterial key = key_material(uint8_t(c.width));
    Bytes file = sealed(plain, key, std::max<size_t>(c.part, 16));
    ViewerRun run = run_encrypted_viewer(file, key);
    EXPECT_EQ(run.exit_code, 0) << describe(c) << run.message;
    EXPECT_TRUE(run.lines.empty()) << describe(c) << lines_of(run);
    EXPECT_EQ(screen_difference(run, decode_png(plain)), "") << describe(c);
  }
}

TEST(EncryptedViewer, TheChainingValueEndsAsTheLastCipherBlockAndTheKeyStays) {
  Image image = pattern_image(50, 50, 9);
  KeyMaterial key = key_material(1);
  Bytes file = sealed(encode_png(image), key, 4096);
  Bytes last_edat;
  for (const Chunk& c : chunks_of(file)) {
    if (c.type == "EDAT") last_edat = c.data;
  }
  ViewerRun run = run_encrypted_viewer(file, key);
  ASSERT_EQ(screen_difference(run, image), "");
  EXPECT_TRUE(std::equal(run.key_after.begin(), run.key_after.begin() + 16, last_edat.end() - 16));
  EXPECT_TRUE(std::equal(run.key_after.begin() + 16, run.key_after.end(), key.begin() + 16));
}

TEST(EncryptedViewer, AWrongKeyShowsNoiseAndEndsCleanly) {
  Image image = pattern_image(50, 50, 9);
  Bytes file = sealed(encode_png(image), key_material(1), 4096);
  KeyMaterial swapped = key_material(1);
  std::rotate(swapped.begin(), swapped.begin() + 16, swapped.end());
  ViewerRun run = run_encrypted_viewer(file, swapped);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(screen_difference(run, image), "");
}

TEST(BothViewers, AFileWithBothKindsShowsOnePictureEach) {
  Image secret = pattern_image(90, 60, 11);
  Image decoy = pattern_image(90, 60, 12);
  Bytes decoy_file = encode_png(decoy);
  KeyMaterial key = key_material(2);
  Bytes file = sealed(encode_png(secret), key, 8192, &decoy_file);
  EXPECT_EQ(screen_difference(run_plain_viewer(file), decoy), "");
  EXPECT_EQ(screen_difference(run_encrypted_viewer(file, key), secret), "");
}

TEST(PlainViewer, AFileWithOnlyEncryptedDataEndsAtTheEndOfTheFile) {
  Bytes file = sealed(encode_png(pattern_image(20, 20, 1)), key_material(3), 8192);
  ViewerRun run = run_plain_viewer(file);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(wrote(run, ": unexpected end of file")) << lines_of(run);
}

}  // namespace

namespace {

// A file whose IHDR fields are set by hand, with real image data after it.
Bytes with_header(int32_t w, int32_t h, uint8_t depth = 8, uint8_t colour = 6,
                  uint8_t interlace = 0) {
  auto chunks = chunks_of(encode_png(pattern_image(8, 8, 1)));
  Bytes& ihdr = chunks[0].data;
  for (int i = 0; i < 4; ++i) {
    ihdr[size_t(i)] = uint8_t(uint32_t(w) >> (24 - 8 * i));
    ihdr[size_t(4 + i)] = uint8_t(uint32_t(h) >> (24 - 8 * i));
  }
  ihdr[8] = depth;
  ihdr[9] = colour;
  ihdr[12] = interlace;
  return file_of(chunks);
}

Bytes with_chunks(const std::function<void(std::vector<Chunk>&)>& change) {
  auto chunks = chunks_of(rechunked(encode_png(pattern_image(40, 40, 2)), 500));
  change(chunks);
  return file_of(chunks);
}

// A one-line picture whose filter type byte is `type`.
Bytes with_filter_type(uint8_t type) {
  Bytes raw = {type, 10, 20, 30, 40};
  uLongf len = compressBound(uLong(raw.size()));
  Bytes z(len);
  compress(z.data(), &len, raw.data(), uLong(raw.size()));
  z.resize(len);
  auto chunks = chunks_of(encode_png(pattern_image(1, 1, 1)));
  return file_of({chunks[0], {"IDAT", z}, {"IEND", {}}});
}

}  // namespace

TEST(BothViewers, MalformedFilesEndWithTheirMessage) {
  Bytes good = encode_png(pattern_image(40, 40, 2));
  Bytes truncated_mid(good.begin(), good.begin() + long(good.size() / 2));
  Bytes truncated_head(good.begin(), good.begin() + 20);
  Bytes negative_length = good;
  negative_length[33] = 0x80;  // the first chunk after IHDR
  struct Malformed {
    const char* what;
    Bytes file;
    const char* message;
  } cases[] = {
      {"signature only", Bytes(good.begin(), good.begin() + 8), ": unexpected end of file"},
      {"ends in IHDR", truncated_head, ": unexpected end of file"},
      {"ends in the data", truncated_mid, ": unexpected end of file"},
      {"length top bit", negative_length, ": chunk length out of range"},
      {"no IHDR", with_chunks([](auto& c) { c.erase(c.begin()); }),
       ": no IHDR before the image data"},
      {"two IHDR", with_chunks([](auto& c) { c.insert(c.begin(), c[0]); }), ": IHDR repeated"},
      {"short IHDR", with_chunks([](auto& c) { c[0].data.resize(12); }), ": IHDR damaged"},
      {"width 0", with_header(0, 8), ": image size not supported"},
      {"width 4001", with_header(4001, 8), ": image size not supported"},
      {"height 0", with_header(8, 0), ": image size not supported"},
      {"negative height", with_header(8, -1), ": image size not supported"},
      {"size beyond 32 bits", with_header(4000, 140000), ": image size not supported"},
      {"16-bit", with_header(8, 8, 16), ": only 8-bit RGBA"},
      {"RGB", with_header(8, 8, 8, 2), ": only 8-bit RGBA"},
      {"interlaced", with_header(8, 8, 8, 6, 1), ": only 8-bit RGBA"},
      {"filter type 5", with_filter_type(5), "was das: 5"},
  };
  for (const Malformed& m : cases) {
    ViewerRun run = run_plain_viewer(m.file);
    EXPECT_EQ(run.exit_code, 0) << m.what << run.message;
    EXPECT_TRUE(wrote(run, m.message)) << m.what << lines_of(run);
  }
}

TEST(BothViewers, DamagedImageDataEndsCleanly) {
  Bytes file = rechunked(encode_png(pattern_image(100, 100, 3)), 700);
  auto chunks = chunks_of(file);
  for (Chunk& c : chunks) {
    if (c.type == "IDAT") std::fill(c.data.begin() + 100, c.data.begin() + 200, 0xA5);
  }
  ViewerRun run = run_plain_viewer(file_of(chunks));
  EXPECT_EQ(run.exit_code, 0) << run.message;
  EXPECT_TRUE(wrote(run, ": unexpected end of file")) << lines_of(run);
}

TEST(EncryptedViewer, AnEdatChunkOfPartBlocksIsRejected) {
  KeyMaterial key = key_material(4);
  auto chunks = chunks_of(sealed(encode_png(pattern_image(30, 30, 1)), key, 160));
  for (Chunk& c : chunks) {
    if (c.type == "EDAT") {
      c.data.resize(c.data.size() - 3);
      break;
    }
  }
  ViewerRun run = run_encrypted_viewer(file_of(chunks), key);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(wrote(run, ": EDAT chunk not a whole number of cipher blocks")) << lines_of(run);
}

TEST(BothViewers, TheCorruptFilesOfPngSuiteEndWithAMessage) {
  std::filesystem::path suite = std::filesystem::path(TOVREK_SHARED_DIR) / "pngsuite";
  if (!std::filesystem::is_directory(suite)) GTEST_SKIP() << "no PngSuite at " << suite;
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    std::string name = entry.path().filename().string();
    if (name[0] != 'x' || entry.path().extension() != ".png") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), {});
    ++seen;
    for (bool encrypted : {false, true}) {
      ViewerRun run =
          encrypted ? run_encrypted_viewer(file, key_material(0)) : run_plain_viewer(file);
      EXPECT_EQ(run.exit_code, 0) << name << run.message;
      EXPECT_FALSE(run.lines.empty()) << name;
    }
  }
  EXPECT_GT(seen, 0);
}

TEST(BothViewers, TheViewersMessages) {
  Bytes good = encode_png(pattern_image(4, 4, 1));
  ViewerRun run = run_with_file(good, [] {
    kwem::png::read_png(kwem::xtypes::String(std::string_view("a:\\nope.png\0", 12)));
  });
  EXPECT_TRUE(wrote(run, "Error openning a:\\nope.png")) << lines_of(run);

  Bytes not_png = good;
  not_png[1] = 'Q';
  run = run_plain_viewer(not_png);
  EXPECT_TRUE(wrote(run, "a:\\kwem\\flag_M7c.png")) << lines_of(run);
  EXPECT_TRUE(wrote(run, ": no png ")) << lines_of(run);

  auto no_vesa = [](pc::Pc& pc) { pc.vesa().identity().version = 0x0101; };
  run = run_with_file(
      good, [] { kwem::png::read_png(kwem::xtypes::String("x")); }, no_vesa);
  EXPECT_EQ(run.lines, std::vector<std::string>{"VESA Mode $11b:FALSE"});
  EXPECT_TRUE(run.framebuffer.empty());
}
