// The contract between FileSystem.cpp, which holds each sequence of the operating-system
// layer once, and the platform file it includes (Unix/FileSystem.inc or
// Windows/FileSystem.inc): every primitive a sequence calls, declared here once. Each
// platform file defines all of them; one left out, or defined with another signature, is a
// function used or declared but never defined, which the build refuses. Private to
// FileSystem.cpp, so the primitives live in its anonymous namespace.
#pragma once

#include <cstdint>
#include <string>

#include "Files.h"

namespace os {
#ifdef _WIN32
using NativeFile = void*;  // a HANDLE
#else
using NativeFile = int;  // a descriptor
#endif

// What a path names as the system resolved it: the portable part of each platform's Target.
struct TargetBase
{
    enum Kind { kNew, kFile, kDevice, kFolder, kOther } kind = kNew;
    bool bMadeForSave = false;  // a link named no file; the system made the one it names
};
struct Target;  // : TargetBase, with what the platform needs to act on the file

namespace {
// Failures: the system's last error as a result, and the one a refused step sets.
FileResult LastFailure();
void SetInjectedFailure();

// What the path names, links followed by the system itself.
bool Resolve(const std::string& path, Target& target);
// The last failure of Resolve: the path named another file when it was looked at again
// (another program replaced it meanwhile).
bool IsChangedMeanwhile();
std::string FolderReason();
// A file the user may write (no file that nobody may write).
bool MayWrite(const Target& target);
// The file the system made for a link to a name not taken goes with a failed save.
void RemoveMadeFile(const Target& target);

// Writing an open file.
bool WriteAt(NativeFile file, const std::string& text);  // over its first bytes
bool CutAt(NativeFile file, uint64_t size);               // it ends after `size` bytes
// Room for the longer of the old text and the new one before the first byte changes.
bool Reserve(const Target& target, NativeFile file, uint64_t oldSize, uint64_t newSize);
bool DropPrivilegeMarks(NativeFile file);
bool FlushFile(NativeFile file);
bool CloseFile(NativeFile file);
FileResult WriteToDevice(const Target& target, const std::string& text);
FileResult WriteToDescriptor(int fd, const std::string& text);

// The temporary of a replace.
std::string TemporaryPath(const Target& target, const std::string& name);
int FolderHandle(const Target& target);
std::string TooManyTemporaries();
bool CreateTemporaryFile(const Target& target, const std::string& path, NativeFile& file);
bool IsNameTaken();      // of the last failure
bool IsFolderRefusal();  // of the last failure
bool GiveNewFileMode(const Target& target, NativeFile file);
bool KeepWhatTheFileCarries(const Target& target, NativeFile file);
bool MoveOver(const Target& target, const char* name);
void SyncFolder(const Target& target);
std::string FolderPath(const Target& target);
std::string WrittenFilePath(const Target& target);  // the file the save wrote, whole
// A folder flushed later, by its path; `file`, a file written in it, is how a folder that
// cannot be opened for reading is flushed.
void SyncFolderPath(const std::string& folder, const std::string& file);

// Reading the first bytes of a file the save would replace, never blocking and never moving
// what another reader of the same descriptor sees.
bool OpenToCheck(const Target& target, NativeFile& file);   // the very file resolved, read-only
bool OpenDescriptorToCheck(int fd, NativeFile& file);       // the regular file open as `fd`
size_t ReadHead(NativeFile file, char* data, size_t size);  // from its first byte

// The input files: an existing file opened for reading by the system's own call, and the
// C library's stream over it, which owns the file (closed when no stream can be made).
bool OpenToRead(const std::string& path, NativeFile& file);
FilePtr StreamOfFile(NativeFile file);

// The write in place.
bool OpenInPlace(const Target& target, NativeFile& file, uint64_t& size);
bool ReadWhole(NativeFile file, uint64_t size, std::string& text);
}  // namespace
}  // namespace os
