/*
 * Reports the structure of a PNG file as text and tells whether it is sound and in a form the
 * viewer reads. The file is read whole and split into chunks, each chunk is printed and its image
 * data tallied by kind, and the two tallies are summed up at the end. Nothing is decrypted or
 * decompressed.
 */
#include "inspect.h"

#include <cstdint>
#include <string>
#include <vector>

#include "chunks.h"
#include "extended_png.h"
#include "file_io.h"
#include "keymap/quote.h"

namespace seal {

namespace {

void print_image_header(const Chunk& chunk, std::ostream& out) {
  // An IHDR holds two 4-byte numbers and five single bytes, 13 in all; the check keeps the reads
  // below inside the data.
  if (chunk.data.size() != 13) {
    out << "  image header of the wrong length\n";
    return;
  }
  const uint8_t* d = chunk.data.data();
  // The single bytes are converted to int because a stream would print a uint8_t as a character.
  out << "  width " << load_be32(d) << ", height " << load_be32(d + 4) << ", bit depth "
      << int{d[8]} << ", colour type " << int{d[9]} << ", compression " << int{d[10]} << ", filter "
      << int{d[11]} << ", interlace " << int{d[12]} << "\n";
}

struct ImageData {
  size_t chunks = 0;
  size_t bytes = 0;
  bool fits_viewer = true;  // every chunk at most 8192 bytes (and whole blocks, for EDAT)
};

void count(ImageData& data, const Chunk& chunk, bool encrypted) {
  ++data.chunks;
  data.bytes += chunk.data.size();
  // Once false it stays false. An EDAT chunk of 8192 bytes fits, being 512 blocks; one of 100
  // bytes does not, as 4 are left over, while an IDAT chunk of 100 bytes does.
  data.fits_viewer = data.fits_viewer && chunk.data.size() <= kMaxImageChunk &&
                     (!encrypted || chunk.data.size() % kBlockSize == 0);
}

void print_summary(const char* label, const char* type, const ImageData& data, std::ostream& out) {
  out << label << " image data (" << type << "): ";
  if (data.chunks == 0) {
    out << "no\n";
    return;
  }
  out << "yes, " << data.chunks << " chunks, " << data.bytes << " bytes";
  if (!data.fits_viewer) {
    out << ", but some chunks are not of a form the viewer reads";
  }
  out << "\n";
}

}  // namespace

bool inspect(const std::filesystem::path& path, std::ostream& out) {
  const std::vector<uint8_t> file = read_file(path);
  // The chunks hold spans into `file`, which must stay alive and unchanged while `list` is used.
  const ChunkList list = walk_chunks(file);
  out << keymap::quoted(path.string()) << ": signature " << (list.signature_good ? "good" : "bad") << "\n";
  bool sound = list.signature_good && list.problem.empty();
  ImageData plain;
  ImageData encrypted;
  for (const Chunk& chunk : list.chunks) {
    out << keymap::quoted(chunk.type) << "  length " << chunk.data.size() << "  CRC "
        << (chunk.crc_good ? "good" : "bad") << "\n";
    sound = sound && chunk.crc_good;
    if (chunk.type == "IHDR") {
      print_image_header(chunk, out);
    } else if (chunk.type == "IDAT") {
      count(plain, chunk, false);
    } else if (chunk.type == "EDAT") {
      count(encrypted, chunk, true);
    }
  }
  if (!list.problem.empty()) {
    out << "problem: " << list.problem << "\n";
  }
  if (list.signature_good) {
    print_summary("plain", "IDAT", plain, out);
    print_summary("encrypted", "EDAT", encrypted, out);
  }
  // A kind without chunks keeps its initial true, so a file with no EDAT can still pass.
  return sound && plain.fits_viewer && encrypted.fits_viewer;
}

}  // namespace seal
