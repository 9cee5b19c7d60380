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
