// The operating-system layer: what an interrupt, a kill or a fault does while files are saved.
#pragma once

// Installs what makes an interrupted, killed or failed run leave no temporary file: POSIX
// signal handlers for every signal whose default action ends the process (EndsTheProcess),
// the real-time ones included, and the Windows console control handler. They remove every
// temporary file of the saves under way, then the process ends as the signal would have
// ended it. From the moment an ending begins no temporary is made and no write in place
// starts; one being made is waited for and removed. A write in place under way is waited
// for, except by a fault of the process itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGSYS, SIGTRAP raised by the kernel or by the process), as the faulting thread may be
// the one writing. A signal ignored at the start stays ignored, one blocked stays blocked;
// SIGXFSZ is ignored, so that a write past a file-size limit fails and is reported as a
// full disk is.
void RemoveTemporariesOnInterrupt();

#ifndef _WIN32
// True for a signal whose default action ends the process: every signal of the system but
// those ignored by default (SIGCHLD, SIGURG, SIGWINCH), SIGCONT and the ones that stop it.
bool EndsTheProcess(int signal);
#endif

// Called first when the user interrupts the run (SIGINT, Ctrl+C, Ctrl+Break), from a
// signal handler or the console's handler thread: it may only set an atomic flag. When it
// returns true the interrupt is taken as handled and the run goes on.
using InterruptFilter = bool (*)();
void SetInterruptFilter(InterruptFilter filter);

// Removes the temporary files of the saves under way. Safe in a signal handler.
void RemovePendingTemporaryFiles();
