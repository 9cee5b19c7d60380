#include "Faults.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "os/Files.h"
#include "os/Signals.h"
#include "os/Seam.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {
telvar_test::ReadFault g_readFault = nullptr;

bool IsStep(const char* variable, const char* step)
{
    const char* wanted = std::getenv(variable);
    return wanted && std::strcmp(wanted, step) == 0;
}

// What the system does on Ctrl+Break (Windows) or a kill (POSIX). On Windows a real
// console event would reach every process on the console, the test's too: the handlers'
// work, then the end with that status.
void InterruptAsTheUserWould()
{
#ifdef _WIN32
    RemovePendingTemporaryFiles();
    ExitProcess(STATUS_CONTROL_C_EXIT);
#else
    std::raise(SIGTERM);
#endif
}

#ifndef _WIN32
// A fault of the process itself, as the kernel or the C library raises it: the signal
// `signal` (a number) for what the instruction did, not one sent by another process. The
// sanitizers' own checks would end the run first.
__attribute__((no_sanitize("address", "undefined"))) void FaultAsAProgramWould(int signal)
{
    volatile int zero = 0;
    volatile int one = 1;  // 1 / x is compiled as a comparison
    switch (signal) {
    case SIGSEGV:
        *static_cast<volatile int*>(nullptr) = 1;
        break;
    case SIGFPE:
        zero = one / zero;
        break;
    case SIGILL:
        __builtin_trap();
    case SIGABRT:
        std::abort();
    case SIGBUS: {
        // A page of a file past its end.
        std::FILE* const file = std::tmpfile();
        void* const page = file ? mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file), 0) : MAP_FAILED;
        if (page != MAP_FAILED)
            zero = *static_cast<volatile int*>(page);
        break;
    }
#if defined(__i386__) || defined(__x86_64__)
    case SIGTRAP:
        __asm__ volatile("int3");
        break;
#endif
    default:
        break;
    }
    std::fprintf(stderr, "no fault made for signal %d\n", signal);
    std::_Exit(99);
}
#endif

[[noreturn]] void WaitForever()
{
    for (;;) {
#ifdef _WIN32
        Sleep(INFINITE);
#else
        pause();
#endif
    }
}
}  // namespace

void telvar_test::SetReadFault(ReadFault fault)
{
    g_readFault = fault;
}

bool os::seam::AtSaveStep(const char* step)
{
    if (IsStep("TELVAR_CONVERT_TEST_INTERRUPT_AT", step))
        InterruptAsTheUserWould();
#ifndef _WIN32
    if (IsStep("TELVAR_CONVERT_TEST_FAULT_AT", step))
        {
        const char* signal = std::getenv("TELVAR_CONVERT_TEST_FAULT_SIGNAL");
        FaultAsAProgramWould(std::atoi(signal ? signal : "0"));
    }
#endif
    if (IsStep("TELVAR_CONVERT_TEST_HOLD_AT", step)) {
        std::fprintf(stderr, "holding at %s\n", step);
        std::fflush(stderr);
        const char* until = std::getenv("TELVAR_CONVERT_TEST_HOLD_UNTIL");
        if (!until)
            WaitForever();
        while (!FilePtr(std::fopen(until, "rb")))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !IsStep("TELVAR_CONVERT_TEST_FAIL_AT", step);
}

long os::seam::ReadOnce(std::FILE* file, char* data, size_t size)
{
    return g_readFault ? g_readFault(file, data, size) : ReadWithCLibrary(file, data, size);
}
