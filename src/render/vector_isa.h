#pragma once
// Whether this build can carry AVX2 code paths; whether the processor runs them is
// decided at run time (vector_sampler_available()).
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
#endif
