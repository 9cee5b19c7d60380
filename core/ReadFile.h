// Reading an open file's bytes, the one place that calls the system to read: a read
// interrupted by a signal is tried again (a bounded number of times in a row), and a
// failure keeps the system's error number, so that the message can give its reason.
#pragma once

#include <cstddef>
#include <cstdio>

// Reads into `data` until `size` bytes have come or the file has ended: the bytes read.
// On failure `error` is set to the system's error number (errno) and fewer bytes may have
// come; it is left as it is otherwise.
size_t ReadFileBytes(std::FILE* file, char* data, size_t size, int& error);

// How many interrupted reads in a row are tried again before the read counts as failed.
constexpr int kMaxInterruptedReads = 100;

// For tests: called instead of the system's read, with its contract: the bytes read (more
// than 0), 0 at the end of the file, or -1 with errno set.
using ReadFileHook = long (*)(std::FILE* file, char* data, size_t size);
void SetReadFileHook(ReadFileHook hook);
