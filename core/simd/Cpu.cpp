#include "Cpu.h"

#if defined(TELVAR_AVX2_KERNELS)
bool CpuHasAvx2()
{
    // The compiler's runtime asks CPUID and XGETBV once, before main.
    static const bool bHas = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
               __builtin_cpu_supports("popcnt");
    }();
    return bHas;
}
#endif
