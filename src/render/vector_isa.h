#pragma once
// Whether this build can carry AVX2 code paths; whether the processor runs them is
// decided at run time (vector_sampler_available()).
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define KR_X86_VECTOR_SAMPLER 1
#include <immintrin.h>
#endif
