#pragma once

/** Marks a function that the loader picks in one of two forms at start-up, where it can: one
    for processors with AVX2 and the plain one. The AVX2 form runs the same SSE arithmetic in
    the three-operand encoding, which saves the register copies the two-operand one needs; it
    enables no fused multiply-add, so both forms give the same results to the bit. Elsewhere
    the plain form alone is built. */
#if defined (__GNUC__) && defined (__x86_64__) && defined (__linux__)
 #define THUMPWRIGHT_WITH_AVX2_FORM __attribute__ ((target_clones ("avx2", "default")))
#else
 #define THUMPWRIGHT_WITH_AVX2_FORM
#endif
