// The seam where tests put faults in. The shipped programs link the plain definitions of
// Seam.cpp; a test build links tests/faults/Faults.cpp before the core, and its definitions
// fail, hold or interrupt where a test asks. Nothing in a shipped program reads a switch.
#pragma once

#include <cstddef>
#include <cstdio>

namespace os::seam {
// Called at each step of a save: "created" (the temporary exists and carries the old file's
// owner, mode and attributes, before its first byte), "written", "flushed" (on disk and
// closed), "renaming" (the temporary is about to take the name) and "replaced"; a write in
// place calls "written" (the new text over the old one's start), "truncated" (the file cut
// where the new text ends) and "flushed". False makes that step fail as if the system had
// refused it.
bool AtSaveStep(const char* step);

// One read of an input file: the bytes read (more than 0), 0 at the end of the file, or -1
// with errno set.
long ReadOnce(std::FILE* file, char* data, size_t size);

// The C library's read with that contract, for either side of the seam.
long ReadWithCLibrary(std::FILE* file, char* data, size_t size);
}  // namespace os::seam
