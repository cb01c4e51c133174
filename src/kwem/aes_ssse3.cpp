// The vector rounds built for SSSE3, the encodings every processor with it runs.
#if defined(__x86_64__)
#define KWEM_AES_TARGET __attribute__((target("ssse3")))
#include "kwem/aes_rounds.h"
#include "kwem/aes_vector.h"

namespace kwem::aes::vector {

bool cpuHasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

KWEM_AES_TARGET void decryptBlockSsse3(const std::uint8_t* keys, const std::uint8_t* mixed,
                                       std::uint8_t* block) {
  Block s[1] = {load(block)};
  decryptBlocks(s, keys, mixed);
  store(block, s[0]);
  xtypes::secure_wipe(s);
}

KWEM_AES_TARGET std::size_t cbcGroupsSsse3(const std::uint8_t* keys, const std::uint8_t* mixed,
                                          std::uint8_t* data,
                                           std::size_t blocks, std::uint8_t* chain,
                                           std::uint8_t* last_plain) {
  return cbcGroups(keys, mixed, data, blocks, chain, last_plain);
}

}  // namespace kwem::aes::vector

#endif
