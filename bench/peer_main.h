#pragma once
// The front end every peer process shares: a peer decodes the PNG file FILE
// to 8-bit RGB rows; with --password the file's EDAT data are first
// decrypted in place with OpenSSL's AES-128-CBC (AES-NI where the processor
// has it) under the key the password gives, as tovrek does.
//   PEER [--password PASSWORD] FILE [OUT]
// OUT, when given, receives the picture as raw red, green, blue bytes.
#include <cstdio>

#include "bench_png.h"

namespace bench {

// Decodes `file` (a whole PNG in memory) row by row, handing each 8-bit RGB
// row to `out` when it is not null; false when the decoder refuses the file.
using Decode = bool (*)(const Bytes& file, std::FILE* out);

int peer_main(int argc, char** argv, const char* name, Decode decode);

}  // namespace bench
