// Faults for tests, put in through the seam of core/os/Seam.h: a test build links
// Faults.cpp before the core, in place of the shipped programs' plain definitions.
//  - The steps of a save, for the command-line converter's test build
//    (telvar-convert-faults), each variable naming a step (see Seam.h):
//      TELVAR_CONVERT_TEST_INTERRUPT_AT: the run interrupts itself there as a user's
//        Ctrl+C (Windows: Ctrl+Break) or a kill would;
//      TELVAR_CONVERT_TEST_HOLD_AT: the run says "holding at STEP" on standard error and
//        waits there until it is signalled or killed, or, with
//        TELVAR_CONVERT_TEST_HOLD_UNTIL naming a file, until that file exists;
//      TELVAR_CONVERT_TEST_FAIL_AT: the step fails as if the system had refused it;
//      TELVAR_CONVERT_TEST_FAULT_AT: the run faults there, as a program's own error would,
//        with the signal numbered TELVAR_CONVERT_TEST_FAULT_SIGNAL (POSIX: SIGSEGV,
//        SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP on x86).
//  - The reads of input files, for the core's tests: SetReadFault.
#pragma once

#include <cstddef>
#include <cstdio>

namespace telvar_test {
// Called instead of the system's read, with its contract (Seam.h); nullptr: the system's.
using ReadFault = long (*)(std::FILE* file, char* data, size_t size);
void SetReadFault(ReadFault fault);
}  // namespace telvar_test
