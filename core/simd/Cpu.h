// What the processor the program runs on can do, asked once: the readers pick their AVX2
// kernels by it, as the build itself assumes no more than SSE2.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define TELVAR_AVX2_KERNELS 1
#define TELVAR_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
// True when AVX2 (with BMI1, BMI2 and POPCNT, which every AVX2 processor has) may be used,
// the operating system saving the wide registers included.
bool CpuHasAvx2();
#endif
