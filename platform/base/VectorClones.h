#pragma once

// Marks a hot loop's function to be built twice, for AVX2 and for the baseline, the better chosen
// at run time: the kernels' loops are written for the vectoriser and their files built with -O3.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QV_VECTOR_CLONES
#endif
