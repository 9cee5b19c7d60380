// The operating-system layer: what an interrupt or a kill does while files are saved.
#pragma once

// Installs what makes an interrupted or killed run leave no temporary file: POSIX signal
// handlers for every signal that ends the process (HUP, INT, QUIT, TERM, USR1, USR2, ALRM,
// VTALRM, PROF, XCPU, PIPE), the Windows console control handler. They remove every
// temporary file of the saves under way, then the process ends as the signal would have
// ended it. A signal ignored at the start stays ignored; SIGXFSZ is ignored, so that a
// write past a file-size limit fails and is reported as a full disk is.
void RemoveTemporariesOnInterrupt();

// Called first when the user interrupts the run (SIGINT, Ctrl+C, Ctrl+Break), from a
// signal handler or the console's handler thread: it may only set an atomic flag. When it
// returns true the interrupt is taken as handled and the run goes on.
using InterruptFilter = bool (*)();
void SetInterruptFilter(InterruptFilter filter);

// Removes the temporary files of the saves under way. Safe in a signal handler.
void RemovePendingTemporaryFiles();
