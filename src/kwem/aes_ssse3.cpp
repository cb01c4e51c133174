// The vector rounds built for SSSE3, the encodings every processor with it
// runs; also the one-block form.
#if defined(__x86_64__)
#define KWEM_AES_TARGET __attribute__((target("ssse3")))
#define KWEM_AES_CBC_GROUPS cbcGroupsSsse3
#include "kwem/aes_rounds.h"

namespace kwem::aes::vector {

KWEM_AES_TARGET void decryptBlockSsse3(const std::uint8_t* keys, const std::uint8_t* mixed,
                                       std::uint8_t* block) {
  Block s[1] = {load(block)};
  decryptBlocks(s, keys, mixed);
  store(block, s[0]);
  xtypes::secure_wipe(s);
}

}  // namespace kwem::aes::vector

#endif
