/*
 * Reads one PNG, turns a sealed one back into ordinary chunks when a password is given, and only
 * then calls the peer's decoder; bad usage returns 2, a file that cannot be read or decoded 1.
 */
#include "peer_main.h"

#include <exception>
#include <string>

namespace bench {

int peer_main(int argc, char** argv, const char* name, Decode decode) {
  int at = 1;
  std::string password;
  const bool encrypted = argc > 2 && std::string(argv[1]) == "--password";
  if (encrypted) {
    password = argv[2];
    at = 3;
  }
  // With a password `at` is 3, so argc must be 4 or 5.
  if (at >= argc || argc > at + 2) {
    std::fprintf(stderr, "usage: %s [--password PASSWORD] FILE [OUT]\n", name);
    return 2;
  }
  try {
    Bytes file = read_file(argv[at]);
    if (encrypted) open_sealed(file, key_of(password));
    std::FILE* out = at + 1 < argc ? std::fopen(argv[at + 1], "wb") : nullptr;
    const bool decoded = decode(file, out);
    if (out) std::fclose(out);
    if (!decoded) {
      std::fprintf(stderr, "%s: cannot decode %s\n", name, argv[at]);
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name, error.what());
    return 1;
  }
  return 0;
}

}  // namespace bench
