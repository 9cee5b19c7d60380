// The operating-system layer: the process's standard streams.
#pragma once

#include <cstdio>

// A closed standard descriptor (0, 1 or 2: a run started with `>&-`, as from cron) is
// opened on the null device, so that no file opened later takes its number and receives
// what is printed. Called first thing.
void OpenClosedStandardDescriptors();

// True when the stream writes to a terminal (a console on Windows), where a progress line
// may be shown and rubbed out.
bool IsTerminal(std::FILE* stream);

// Standard output takes bytes as they are: on Windows it would otherwise turn every LF into
// CR LF, and the combined file's CR LF into CR CR LF.
void UseBinaryStdout();
