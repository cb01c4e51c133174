// The vector rounds built for AVX2: the same code in VEX encodings, whose
// three operands spare the copies that SSE's two-operand forms need.
#if defined(__x86_64__)
#define KWEM_AES_TARGET __attribute__((target("avx2")))
#define KWEM_AES_CBC_GROUPS cbcGroupsAvx2
#include "kwem/aes_rounds.h"
#endif
