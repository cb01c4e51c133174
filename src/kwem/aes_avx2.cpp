// The vector rounds built for AVX2: the same code in VEX encodings, whose
// three operands spare the copies that SSE's two-operand forms need.
#if defined(__x86_64__)
#define KWEM_AES_TARGET __attribute__((target("avx2")))
#include "kwem/aes_rounds.h"
#include "kwem/aes_vector.h"

namespace kwem::aes::vector {

bool cpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

KWEM_AES_TARGET std::size_t cbcGroupsAvx2(const std::uint8_t* keys, const std::uint8_t* mixed,
                                          std::uint8_t* data,
                                          std::size_t blocks, std::uint8_t* chain,
                                          std::uint8_t* last_plain) {
  return cbcGroups(keys, mixed, data, blocks, chain, last_plain);
}

}  // namespace kwem::aes::vector

#endif
