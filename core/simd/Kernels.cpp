/*
 * Decides which set of kernels a reader's text goes through. KernelsForText gives a text held
 * whole the baseline table and sends other texts to ChosenKernels, whose first call asks
 * CpuHasAvx2 and keeps the answer as a reference to a table. Both answers sit in function-local
 * statics, so later calls cost no CPUID.
 */
#include "Kernels.h"

#if defined(TELVAR_AVX2_KERNELS)
#include <cpuid.h>
#endif

bool CpuHasAvx2()
{
#if defined(TELVAR_AVX2_KERNELS)
    // CPUID asked here, at the first call, rather than by the compiler's runtime at every
    // start: a small job never asks.
    static const bool bHas = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
            return false;
        // These bits must be tested before XGETBV below, which is an illegal instruction where the
        // system has not enabled XSAVE.
        const bool bOsSaves = (ecx & bit_OSXSAVE) != 0;
        const bool bAvx = (ecx & bit_AVX) != 0;
        const bool bPopcnt = (ecx & bit_POPCNT) != 0;
        if (!bOsSaves || !bAvx || !bPopcnt)
            return false;
        unsigned xcr0Low = 0, xcr0High = 0;
        __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
        // Both the XMM bit (2) and the YMM bit (4) are needed: 7 & 6 gives 6 and passes, 3 & 6
        // gives 2 and fails.
        if ((xcr0Low & 6) != 6)
            return false;  // the system does not save the YMM registers
        if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
            return false;
        return (ebx & bit_AVX2) != 0 && (ebx & bit_BMI) != 0;
    }();
    return bHas;
#else
    return false;
#endif
}

const KernelTable& BaselineKernels()
{
#if defined(TELVAR_SSE2_KERNELS)
    static constexpr KernelTable kBaseline = {SkipUnusedLinesSse2, MarkBlocksSse2};
#else
    static constexpr KernelTable kBaseline = {SkipUnusedLinesScalar, MarkBlocksScalar};
#endif
    return kBaseline;
}

const KernelTable& ChosenKernels()
{
#if defined(TELVAR_AVX2_KERNELS)
    static constexpr KernelTable kAvx2 = {SkipUnusedLinesAvx2, MarkBlocksAvx2};
    static const KernelTable& chosen = CpuHasAvx2() ? kAvx2 : BaselineKernels();
    return chosen;
#else
    return BaselineKernels();
#endif
}

const KernelTable& KernelsForText(bool bWholeText)
{
    return bWholeText ? BaselineKernels() : ChosenKernels();
}
