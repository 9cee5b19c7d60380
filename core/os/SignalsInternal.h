// What the save's sequences (FileSystem.cpp) share with the signal handling (Signals.cpp):
// the slots that show the handlers each temporary to remove, and what makes an ending wait
// for a step or a step for an ending. Private to the operating-system layer.
#pragma once

#include <atomic>
#include <string>

namespace os {
// A temporary file of a save under way, for the interrupt handlers: plain bytes, as a
// signal handler may read nothing else. A slot is claimed with its name before the file is
// made, so that a handler meeting it while the file is being made waits for that and
// removes the file.
enum : int {
    kSlotFree = 0,
    kSlotFilling = 1,    // its name being written
    kSlotBeingMade = 2,  // the file being made under that name, or not made at all
    kSlotMade = 3,       // a file to remove
};
struct PendingTemporary
{
    std::atomic<int> state{kSlotFree};
    int folder = 0;        // POSIX: the open folder the name is in, read only while one is there
    char name[4096] = {};  // POSIX: the name in that folder; Windows: the whole path
};

// A free slot, now kSlotBeingMade with `path` in `folder`; null when every slot is taken or
// the path is too long for one. Its user stores kSlotMade or kSlotFree as the file is made
// or not, and kSlotFree once nothing is left to remove.
PendingTemporary* ClaimPendingSlot(int folder, const std::string& path);

// Removes a temporary of a save (FolderHandle's folder, TemporaryPath's name); safe in a
// signal handler and a console handler's thread. Defined by the platform's file system.
void RemoveTemporaryQuietly(int folder, const char* name);

// True once an ending has begun: from then on no temporary is made and no write in place
// starts, so that the handler's sweep finds every file the run leaves.
bool IsEnding();
// A thread that meets an ending under way goes no further: the process ends as soon as the
// writes in place under way are on disk.
[[noreturn]] void WaitForTheEnd();

// Ending signals wait while an object of this class lives. None starts once an ending has
// begun: the thread then waits for the end instead.
class CEndingSignalsHeld
{
public:
    CEndingSignalsHeld();
    ~CEndingSignalsHeld();
    CEndingSignalsHeld(const CEndingSignalsHeld&) = delete;
    CEndingSignalsHeld& operator=(const CEndingSignalsHeld&) = delete;
};

// The ending signals wait on this thread while an object of this class lives, so that no
// handler runs where a temporary's making stands (POSIX); Windows' console handler runs on
// a thread of its own.
class CEndingSignalsDeferred
{
public:
    CEndingSignalsDeferred();
    ~CEndingSignalsDeferred();
    CEndingSignalsDeferred(const CEndingSignalsDeferred&) = delete;
    CEndingSignalsDeferred& operator=(const CEndingSignalsDeferred&) = delete;
};
}  // namespace os
