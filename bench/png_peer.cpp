// The peer of a whole tovrek run, as a process of its own: libpng decodes the
// PNG file FILE; with --password, the image data are first taken from the
// file's EDAT chunks and decrypted with OpenSSL's AES-128-CBC (AES-NI where
// the processor has it) under the key the password gives, as tovrek does.
//   png_peer [--password PASSWORD] FILE [OUT]
// OUT, when given, receives the picture as raw blue, green, red bytes.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "bench_png.h"

int main(int argc, char** argv) {
  int at = 1;
  std::string password;
  const bool encrypted = argc > 2 && std::string(argv[1]) == "--password";
  if (encrypted) {
    password = argv[2];
    at = 3;
  }
  if (at >= argc || argc > at + 2) {
    std::fprintf(stderr, "usage: png_peer [--password PASSWORD] FILE [OUT]\n");
    return 2;
  }
  try {
    bench::Bytes file = bench::read_file(argv[at]);
    if (encrypted) {
      const bench::Bytes edat = bench::joined(file, "EDAT");
      bench::Bytes stream(edat.size());
      bench::aes_128_cbc_decrypt(bench::key_of(password), edat.data(), edat.size(), stream.data());
      file = bench::ordinary_png(file, stream);
    }
    const bench::Bytes bgr = bench::libpng_bgr(file);
    if (bgr.empty()) {
      std::fprintf(stderr, "png_peer: libpng cannot decode %s\n", argv[at]);
      return 1;
    }
    if (at + 1 < argc) {
      std::ofstream(argv[at + 1], std::ios::binary)
          .write(reinterpret_cast<const char*>(bgr.data()), std::streamsize(bgr.size()));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "png_peer: %s\n", error.what());
    return 1;
  }
  return 0;
}
