// Build-time extractor of the VGA 8x8 font (256 glyphs of 8 rows, code page
// 437 order) from a VGA BIOS ROM image. The font's place in the ROM is found
// by its content: the 2048-byte run whose glyphs agree with the top eight
// rows of a reference 8x9 console font for (nearly) every character.
//
// Usage: fontgen ROM REFERENCE.psf.gz OUTPUT.cpp
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kGlyphs = 256;
constexpr int kRows = 8;
constexpr int kFontBytes = kGlyphs * kRows;
// The two fonts draw a few characters differently; the rest must agree.
constexpr int kMinMatchingGlyphs = kGlyphs - 4;

struct Failure {
  std::string what;
};

std::vector<uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{std::string("cannot read ") + path};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> read_gzip(const char* path) {
  gzFile file = gzopen(path, "rb");
  if (!file) throw Failure{std::string("cannot read ") + path};
  std::vector<uint8_t> data;
  uint8_t chunk[4096];
  int n;
  while ((n = gzread(file, chunk, sizeof chunk)) > 0) data.insert(data.end(), chunk, chunk + n);
  gzclose(file);
  if (n < 0) throw Failure{std::string("corrupt gzip data in ") + path};
  return data;
}

// The top eight rows of each of the first 256 glyphs of a PSF1 font.
std::vector<uint8_t> reference_rows(const std::vector<uint8_t>& psf, const char* path) {
  constexpr size_t kHeader = 4;
  if (psf.size() < kHeader || psf[0] != 0x36 || psf[1] != 0x04) {
    throw Failure{std::string(path) + " is not a PSF1 font"};
  }
  size_t height = psf[3];
  if (height < kRows || psf.size() < kHeader + kGlyphs * height) {
    throw Failure{std::string(path) + " has no 256 glyphs of at least 8 rows"};
  }
  std::vector<uint8_t> rows;
  for (size_t g = 0; g < kGlyphs; ++g) {
    auto glyph = psf.begin() + std::ptrdiff_t(kHeader + g * height);
    rows.insert(rows.end(), glyph, glyph + kRows);
  }
  return rows;
}

int matching_glyphs(const uint8_t* candidate, const std::vector<uint8_t>& reference) {
  int matches = 0;
  for (int g = 0; g < kGlyphs; ++g) {
    bool same = true;
    for (int r = 0; r < kRows && same; ++r)
      same = candidate[g * kRows + r] == reference[g * kRows + r];
    matches += same;
  }
  return matches;
}

std::optional<size_t> find_font(const std::vector<uint8_t>& rom,
                                const std::vector<uint8_t>& reference) {
  std::optional<size_t> best;
  int best_matches = kMinMatchingGlyphs - 1;
  for (size_t at = 0; at + kFontBytes <= rom.size(); ++at) {
    int matches = matching_glyphs(&rom[at], reference);
    if (matches > best_matches) {
      best_matches = matches;
      best = at;
    }
  }
  return best;
}

void write_source(const char* path, const uint8_t* font) {
  std::ofstream out(path);
  out << "// Generated at build time from the VGA BIOS ROM image; do not edit.\n"
         "#include \"front/font.h\"\n\n"
         "namespace front {\n\n"
         "const std::array<uint8_t, 2048> kFont8x8 = {\n";
  char cell[8];
  for (int i = 0; i < kFontBytes; ++i) {
    std::snprintf(cell, sizeof cell, "0x%02X,", font[i]);
    out << (i % kRows == 0 ? "    " : " ") << cell << (i % kRows == kRows - 1 ? "\n" : "");
  }
  out << "};\n\n}  // namespace front\n";
  if (!out) throw Failure{std::string("cannot write ") + path};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ROM REFERENCE.psf.gz OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  try {
    std::vector<uint8_t> rom = read_file(argv[1]);
    std::vector<uint8_t> reference = reference_rows(read_gzip(argv[2]), argv[2]);
    std::optional<size_t> at = find_font(rom, reference);
    if (!at) throw Failure{std::string("no 8x8 code page 437 font found in ") + argv[1]};
    write_source(argv[3], &rom[*at]);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "fontgen: %s\n", failure.what.c_str());
    return 1;
  }
  return 0;
}
