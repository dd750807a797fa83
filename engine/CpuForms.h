#pragma once

/** Marks a function that the loader picks in one of two forms at start-up, where it can: one
    for processors with AVX2 and the plain one. The AVX2 form runs the same SSE arithmetic in
    the three-operand encoding, which saves the register copies the two-operand one needs; it
    enables no fused multiply-add, so both forms give the same results to the bit. Elsewhere
    the plain form alone is built, and so it is under the sanitizers: the loader runs the
    choosing code before their runtimes are ready for it. */
#if defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define THUMPWRIGHT_SANITIZED 1
 #endif
#endif
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define THUMPWRIGHT_SANITIZED 1
#endif

#if defined (__GNUC__) && defined (__x86_64__) && defined (__linux__) && ! defined (THUMPWRIGHT_SANITIZED)
 #define THUMPWRIGHT_WITH_AVX2_FORM __attribute__ ((target_clones ("avx2", "default")))
#else
 #define THUMPWRIGHT_WITH_AVX2_FORM
#endif
