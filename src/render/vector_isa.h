#pragma once
// Whether this build can carry AVX2 and AVX-512 code paths; whether the processor
// runs them is decided at run time (vector_sampler_available() and the wide one).
#include <cstdint>

namespace kr {

// Two 16-bit weights in one 32-bit word, `first` low: the operand layout of a 16-bit
// multiply-add over neighbouring pairs.
inline int32_t weight_pair(int16_t first, int16_t second) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(first)) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16));
}

}  // namespace kr

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define KR_X86_VECTOR_SAMPLER 1
#include <immintrin.h>
// The 256-bit paths; each file checks the processor for AVX2 itself.
#define KR_AVX2 __attribute__((target("avx2")))
// The 512-bit paths (wide_vector_sampler_available()): AVX-512 F, BW and VL. GCC 12
// takes the deliberately undefined upper halves inside some of their intrinsics for
// uninitialised reads, hence the bracket around such code.
#define KR_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))
#define KR_AVX512_CODE_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define KR_AVX512_CODE_END _Pragma("GCC diagnostic pop")
#endif
